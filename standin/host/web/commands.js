// The commands on timers, in the user's words: what a person reads when one worked, and when it
// did not, followed by the API's words for why; the add-on's answer is behind Details.

import { keepFocus, page, quoted, say } from './dom.js';
import { timers } from './state.js';
import { dayAndClock, seconds } from './times.js';

// Runs `command` (one of state's timers) and says how it ended in `target`, where it stays until
// the next action or until it is dismissed.
async function carryOut(target, command, done, failed) {
  say(target, 'Working…');
  const { answer, failure } = await command();
  if (failure) {
    say(target, `${failed}. ${failure.message}`, failure.detail, true);
  } else {
    say(target, done, answer.message);
  }
  keepFocus(target);
}

// Asks `question` in the page's dialog, with `keep` and `change` as its two answers; `then` runs
// as the dialog closes with the change chosen.
function ask(question, keep, change, then) {
  page.confirmText.textContent = question;
  page.confirmKeep.textContent = keep;
  page.confirmAct.textContent = change;
  page.confirm.returnValue = '';
  page.confirm.addEventListener('close', () => {
    if (page.confirm.returnValue === 'act') {
      then();
    }
  }, { once: true });
  page.confirm.showModal();
  page.confirmKeep.focus();
}

export function record(target, channel, programme) {
  const start = seconds(programme.start);
  carryOut(target, () => timers.record(channel, programme),
    `${quoted(programme.title)} will be recorded, ${dayAndClock(start)} on ${channel.name}.`,
    `${quoted(programme.title)} could not be recorded`);
}

// Stops the recording of `timer` once the person has confirmed it; what was recorded is kept.
export function stopRecording(target, timer) {
  ask(`Stop recording ${quoted(timer.title)} now? What has been recorded so far is kept.`,
    'Keep recording', 'Stop recording',
    () => carryOut(target, () => timers.stop(timer),
      `The recording of ${quoted(timer.title)} is stopped; what was recorded is kept.`,
      `The recording of ${quoted(timer.title)} could not be stopped`));
}

// Deletes `timer` once the person has confirmed it.
export function deleteTimer(target, timer) {
  const start = seconds(timer.start);
  ask(`Delete the timer for ${quoted(timer.title)} (${dayAndClock(start)})? It will not be recorded.`,
    'Keep it', 'Delete',
    () => carryOut(target, () => timers.delete(timer),
      `The timer for ${quoted(timer.title)} is deleted.`,
      `The timer for ${quoted(timer.title)} could not be deleted`));
}
