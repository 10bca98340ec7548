// The panel of the programme chosen: its details, its timer and what can be done to it.

import { isWebUrl, page, say } from './dom.js';
import { isRecording } from './programme.js';
import { choose, isPending, recordPending, state, timerPending } from './state.js';
import { seconds, span } from './times.js';

// Opens the panel of `programme`; the focus moves into it and goes back to `opener` ({key, inList,
// inGrid}) when it closes.
export function openProgramme(channel, programme, opener) {
  say(page.result, '');
  choose(channel, programme, opener);
  page.detailsTitle.focus();
}

function text(target, value) {
  target.textContent = value || '';
}

export function drawDetails() {
  const chosen = state.chosen;
  page.details.hidden = !chosen;
  page.body.classList.toggle('details-open', Boolean(chosen));
  if (!chosen) {
    return;
  }
  const { channel, programme } = chosen;
  const start = seconds(programme.start);
  const end = seconds(programme.end);
  text(page.detailsTitle, programme.title || '(no title)');
  text(page.detailsEpisode, programme.episodeName);
  text(page.detailsTime, span(start, end));
  text(page.detailsChannel, `${channel.number} ${channel.name}`);
  text(page.detailsCategory, programme.genreDescription ? `Category: ${programme.genreDescription}` : '');
  text(page.detailsDescription, programme.plot || programme.plotOutline);
  const icon = page.detailsIcon;
  const iconPath = programme.iconPath || '';
  icon.hidden = !isWebUrl(iconPath);
  if (icon.hidden) {
    icon.removeAttribute('src');
  } else {
    icon.src = iconPath;
  }
  const timer = programme.timer;
  const recording = isRecording(timer);
  text(page.detailsTimer, timer ? (recording ? 'Being recorded now.' : 'Set to record.') : '');
  const ended = Boolean(state.guide) && end <= seconds(state.guide.now);
  const recordAsked = isPending(recordPending(channel, programme));
  page.record.disabled = Boolean(timer) || ended || recordAsked;
  page.record.title = timer ? 'A timer records it already' : ended ? 'It has ended' : recordAsked ? 'Asked for already' : '';
  page.cancel.hidden = !recording;
  page.delete.hidden = !timer;
  page.cancel.disabled = page.delete.disabled = Boolean(timer) && isPending(timerPending(timer));
  const stream = isWebUrl(channel.streamUrl) ? channel.streamUrl : '';
  page.detailsPlay.hidden = !stream;
  page.detailsPlay.href = stream || '#';
  page.detailsPlay.textContent = `▶ Play ${channel.name}`;
}
