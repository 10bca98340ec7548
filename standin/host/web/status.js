// The lines beneath the header: whether the add-on is there, what the last loads could not get,
// and where the guide's programmes begin and end; and the group buttons.

import { element, keepFocus, page, say } from './dom.js';
import { focusGuide } from './grid.js';
import { go, state, tryAgain } from './state.js';
import { clock, dateText, dayAndClock, dayName, moved, seconds } from './times.js';

async function tryAgainPressed(button) {
  button.disabled = true;
  button.textContent = 'Trying…';
  await tryAgain();
  // Where the guide came, the focus goes to it; else to the Try again drawn anew.
  const again = page.status.querySelector('#try-again');
  if (!state.addon.ready && again) {
    again.focus();
  } else if (!state.addon.ready || !focusGuide()) {
    keepFocus(page.status);
  }
}

// Whether the add-on is there (with when pvrhost last tried to create it and a Try again button),
// and what the last loads could not get.
export function drawStatus() {
  const addon = state.addon;
  if (addon && addon.ready === false) {
    // pvrhost's message is a whole sentence.
    const problem = addon.message || 'The add-on could not be created.';
    const last = addon.lastAttempt && seconds(addon.lastAttempt);
    const tried = last ? ` pvrhost last tried at ${clock(last)} (${dayName(last)}).` : '';
    // Try again that found nothing new says that it tried, in words of its own.
    const again = state.triedAgain ? `Tried again at ${clock(state.triedAgain, true)}, in vain. ` : '';
    const hadFocus = document.activeElement && document.activeElement.id === 'try-again';
    say(page.status, `${again}${problem}${/[.!?]$/.test(problem) ? '' : '.'}${tried}`, addon.detail, true);
    page.status.querySelector('.dismiss')?.remove();
    const button = element('button', { type: 'button', id: 'try-again', className: 'try-again', textContent: 'Try again' });
    button.addEventListener('click', () => tryAgainPressed(button));
    page.status.querySelector('.words').after(button);
    // Drawn anew, it keeps the focus it had.
    if (hadFocus) {
      button.focus();
    }
    return;
  }
  if (state.failures.size === 0) {
    if (page.status.classList.contains('error')) {
      say(page.status, '');
    }
    return;
  }
  const failures = [...state.failures];
  const names = failures.map(([name]) => name);
  const listed = names.length === 1 ? names[0] : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
  const messages = [...new Set(failures.map(([, failure]) => failure.message))];
  say(page.status, `Could not load ${listed}; the rest is shown. ${messages.join(' ')}`,
    failures.map(([name, failure]) => `${name}: ${failure.detail || failure.message}`).join('\n'), true);
}

// Says where the programmes begin and end, bounds the day picker to it and keeps the moves from
// leaving it.
export function drawSpan() {
  const given = state.guide.span;
  const known = { from: given.from ? seconds(given.from) : null, to: given.to ? seconds(given.to) : null };
  const shown = { from: seconds(state.guide.from), to: seconds(state.guide.to) };
  if (known.from === null || known.to === null) {
    page.span.textContent = 'The guide has no programmes at all.';
  } else {
    const range = `${dayAndClock(known.from)} to ${dayAndClock(known.to)}`;
    const outside = shown.to <= known.from || shown.from >= known.to;
    page.span.textContent = outside ? `This time is outside the guide: its programmes run from ${range}.`
      : `The guide's programmes run from ${range}.`;
    page.span.classList.toggle('error', outside);
    page.day.min = dateText(known.from);
    page.day.max = dateText(known.to - 1);
  }
  for (const button of page.moves) {
    const move = button.dataset.move;
    const later = !move.startsWith('-');
    const away = move !== '0' && (known.from === null ||
      (later && moved(shown.from, move) >= known.to) || (!later && moved(shown.to, move) <= known.from));
    button.disabled = away;
  }
}

export function drawGroups() {
  if (state.groupNames) {
    page.groups.replaceChildren(...['', ...state.groupNames].map((name) => {
      const button = element('button', { type: 'button', textContent: name || 'All channels' });
      button.dataset.group = name;
      button.addEventListener('click', () => go(state.from, name));
      return button;
    }));
  }
  showGroup();
}

export function showGroup() {
  for (const button of page.groups.children) {
    button.setAttribute('aria-pressed', String(button.dataset.group.toLowerCase() === state.group.toLowerCase()));
  }
}
