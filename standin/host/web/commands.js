// The commands on timers, in the user's words: what a person reads when one worked, and when it
// did not, followed by the API's words for why; the add-on's answer is behind Details.

import { keepFocus, page, quoted, say } from './dom.js';
import { timers } from './state.js';
import { clock, dayAndClock, now, seconds } from './times.js';

// Runs `command` (one of state's timers) and says how it ended in `target`, where it stays until
// the next action or until it is dismissed. `words` tells what worked (`done`), what failed
// (`failed`, followed by the API's words for why), and a failure that leaves the person's wish
// fulfilled all the same (`held`, a function of the failure answering words or nothing).
async function carryOut(target, command, { done, failed, held }) {
  say(target, 'Working…');
  const { answer, failure } = await command();
  if (!failure) {
    say(target, done, answer.message);
  } else if (held(failure)) {
    say(target, held(failure), failure.detail);
  } else {
    say(target, `${failed}. ${failure.message}`, failure.detail, { alert: true });
  }
  keepFocus(target);
}

// The server's refusal of a timer it has already, and of a record id it no longer has.
const alreadyListed = (failure) => failure.serverReply.includes('the same timer is on the list already');
const alreadyGone = (failure) => failure.status === 404 || failure.serverReply.includes('unknown record id');
// What a stop or a delete of `timer` says when the server no longer has it: the wish is fulfilled.
const goneWords = (timer) => (failure) => alreadyGone(failure) && `Already gone: the server no longer has the timer for ${quoted(timer.title)}.`;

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
  // A programme already on is recorded from now: its start has passed.
  const done = start <= now() ? `${quoted(programme.title)} is being recorded from now on ${channel.name}, until ${clock(seconds(programme.end))}.`
    : `${quoted(programme.title)} will be recorded, ${dayAndClock(start)} on ${channel.name}.`;
  carryOut(target, () => timers.record(channel, programme), {
    done,
    failed: `${quoted(programme.title)} could not be recorded`,
    held: (failure) => alreadyListed(failure) && `Already set to record: ${quoted(programme.title)}, ${dayAndClock(start)} on ${channel.name}.`,
  });
}

// Stops the recording of `timer` once the person has confirmed it; what was recorded is kept.
export function stopRecording(target, timer) {
  ask(`Stop recording ${quoted(timer.title)} now? What has been recorded so far is kept.`,
    'Keep recording', 'Stop recording',
    () => carryOut(target, () => timers.stop(timer), {
      done: `The recording of ${quoted(timer.title)} is stopped; what was recorded is kept.`,
      failed: `The recording of ${quoted(timer.title)} could not be stopped`,
      held: goneWords(timer),
    }));
}

// Deletes `timer` once the person has confirmed it.
export function deleteTimer(target, timer) {
  const start = seconds(timer.start);
  ask(`Delete the timer for ${quoted(timer.title)} (${dayAndClock(start)})? It will not be recorded.`,
    'Keep it', 'Delete',
    () => carryOut(target, () => timers.delete(timer), {
      done: `The timer for ${quoted(timer.title)} is deleted.`,
      failed: `The timer for ${quoted(timer.title)} could not be deleted`,
      held: goneWords(timer),
    }));
}
