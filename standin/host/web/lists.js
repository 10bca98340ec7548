// The timers and the recordings, each drawn as it came; a list that could not be had says so in
// its place.

import { deleteTimer, stopRecording } from './commands.js';
import { element, page, playLink, quoted } from './dom.js';
import { isPending, state, timerPending } from './state.js';
import { clock, dayAndClock, seconds } from './times.js';

// A table whose request failed says so in its place.
function drawFailedList(body, columns, words) {
  body.replaceChildren(element('tr', {}, element('td', { colSpan: columns, className: 'empty error', textContent: words })));
}

function timerActions(timer) {
  const actions = element('td', { className: 'actions-cell' });
  const what = `${quoted(timer.title)}, ${dayAndClock(seconds(timer.start))}`;
  if (timer.stateName === 'recording') {
    actions.append(element('button', {
      type: 'button', textContent: 'Stop', title: 'Stop this recording', ariaLabel: `Stop recording ${what}`,
      onclick: () => stopRecording(page.timersResult, timer),
    }));
  }
  actions.append(element('button', {
    type: 'button', textContent: 'Delete', title: 'Delete this timer', ariaLabel: `Delete the timer for ${what}`,
    onclick: () => deleteTimer(page.timersResult, timer),
  }));
  return actions;
}

// The timers in time order, each with what can be done to it.
export function drawTimers() {
  if (!state.timers) {
    drawFailedList(page.timersBody, 6, 'The timers could not be loaded.');
    drawTimerStates([]);
    return;
  }
  const byStart = [...state.timers].sort((a, b) => seconds(a.start) - seconds(b.start));
  page.timersBody.replaceChildren(...byStart.map((timer) => {
    const start = seconds(timer.start);
    const row = element('tr', {},
      element('td', { className: `state-${timer.stateName}`, textContent: timer.stateName, title: timer.stateMeaning }),
      element('td', { className: 'when', textContent: `${dayAndClock(start)}–${clock(seconds(timer.end))}` }),
      element('td', { textContent: timer.channel ? `${timer.channel.number} ${timer.channel.name}` : `id ${timer.channelUid}` }),
      element('td', { className: 'title', textContent: timer.title }),
      element('td', { className: 'record-id', textContent: timer.recordId }),
      timerActions(timer));
    row.dataset.recordId = timer.recordId;
    row.dataset.start = start;
    return row;
  }));
  drawPending();
  if (byStart.length === 0) {
    page.timersBody.append(element('tr', {}, element('td', { colSpan: 6, className: 'empty', textContent: 'No timers.' })));
  }
  drawTimerStates(byStart);
}

// A timer whose command is under way takes no other until it has ended.
export function drawPending() {
  for (const timer of state.timers || []) {
    const row = page.timersBody.querySelector(`tr[data-record-id="${CSS.escape(timer.recordId)}"]`);
    for (const button of row ? row.querySelectorAll('button') : []) {
      button.disabled = isPending(timerPending(timer));
    }
  }
}

// Beneath the timers, what each of their states means, in the order they first appear; a state
// such as "new" or "error" does not say it by its name. The words are pvrhost's own.
function drawTimerStates(timers) {
  const meanings = new Map();
  for (const timer of timers) {
    if (timer.stateMeaning && !meanings.has(timer.stateName)) {
      meanings.set(timer.stateName, timer.stateMeaning);
    }
  }
  page.timerStates.replaceChildren(...[...meanings].flatMap(([name, meaning]) => [
    element('dt', { className: `state-${name}`, textContent: name }),
    element('dd', { textContent: meaning })]));
}

// The recordings; their Channel column stands only when a recording names its channel.
export function drawRecordings() {
  const recordings = state.recordings;
  if (!recordings) {
    drawFailedList(page.recordingsBody, 5, 'The recordings could not be loaded.');
    return;
  }
  page.recordings.classList.toggle('without-channel', !recordings.some((recording) => recording.channelName));
  page.recordingsBody.replaceChildren(...recordings.map((recording) => {
    const play = playLink(recording.streamUrl, `Play the recording ${quoted(recording.title)}`);
    return element('tr', {},
      element('td', { className: 'when', textContent: dayAndClock(seconds(recording.start)) }),
      // pvrhost's own minutes, so that the page and the command line show the same length.
      element('td', { className: 'when', textContent: `${recording.durationMinutes} min` }),
      element('td', { className: 'title', textContent: recording.title }),
      element('td', { className: 'recording-channel', textContent: recording.channelName || '' }),
      element('td', {}, ...(play ? [play] : [])));
  }));
  if (recordings.length === 0) {
    page.recordingsBody.append(element('tr', {}, element('td', { colSpan: 5, className: 'empty', textContent: 'No recordings.' })));
  }
}
