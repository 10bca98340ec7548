// A programme as a button of the page, the same in the grid and in the narrow page's list of now
// and next, and the colours of the categories.

import { element } from './dom.js';
import { clock, seconds } from './times.js';

// Each category has a colour of its own: the common ones a fixed one, any other one of the rest
// by its name, so that it keeps its colour from one window to the next.
const categoryColours = {
  news: '#1f5fbf', sport: '#1e7f3a', movie: '#9b2c8f', series: '#b3541e', kids: '#c2185b',
  documentary: '#5b6b12', weather: '#0f7c8c', business: '#5a4bb5', talk: '#a8322d',
  magazine: '#7a5a1e', shopping: '#5f6b7a', music: '#00796b',
};
const otherColours = ['#6d4c41', '#3949ab', '#827717', '#ad1457', '#00838f', '#4e342e', '#283593', '#558b2f'];

function categoryColour(name) {
  const key = name.toLowerCase();
  if (categoryColours[key]) {
    return categoryColours[key];
  }
  let hash = 0;
  for (const character of key) {
    hash = (hash * 31 + character.codePointAt(0)) % 1000003;
  }
  return otherColours[hash % otherColours.length];
}

// A programme is known by its channel and its start, "101-1767380400": its entry number is a
// position within the window loaded last, and every number shifts when the window moves on.
export function programmeKey(channel, programme) {
  return `${channel.uniqueId}-${seconds(programme.start)}`;
}

export function isRecording(timer) {
  return Boolean(timer) && timer.stateName === 'recording';
}

function timerState(programme) {
  if (!programme.timer) {
    return '';
  }
  return isRecording(programme.timer) ? 'being recorded' : 'set to record';
}

// What a screen reader says of a programme: its channel, its time, its title and its state.
function programmeName(channel, programme, now) {
  const start = seconds(programme.start);
  const end = seconds(programme.end);
  const when = end <= now ? 'ended' : start <= now ? 'on now' : '';
  return [`${channel.number} ${channel.name}`, `${clock(start)} to ${clock(end)}`,
    programme.title || '(no title)', programme.genreDescription, when, timerState(programme)]
    .filter(Boolean).join(', ');
}

// Marks the button of `programme` on `channel` as on now, ended or to come at the moment `now`,
// in its look and its spoken name (led by `label`); answers whether that changed.
export function markMoment(button, channel, programme, now, label) {
  const start = seconds(programme.start);
  const end = seconds(programme.end);
  const before = button.className;
  button.classList.toggle('on-now', start <= now && now < end);
  button.classList.toggle('past', end <= now);
  button.setAttribute('aria-label', `${label ? `${label}: ` : ''}${programmeName(channel, programme, now)}`);
  return button.className !== before;
}

// The button of `programme` on `channel` at the moment `now`: its class names `className`; it
// leads with `when` (a span of the class `whenClass`), and with `label` before its spoken name.
// In the grid it carries the timer's mark; `open` runs when it is pressed.
export function programmeButton(channel, programme, now, { className, when, whenClass, label, mark, open }) {
  const start = seconds(programme.start);
  const end = seconds(programme.end);
  const button = element('button', { type: 'button', className });
  button.dataset.key = programmeKey(channel, programme);
  button.dataset.start = start;
  button.dataset.end = end;
  markMoment(button, channel, programme, now, label);
  if (programme.genreDescription) {
    button.style.setProperty('--category', categoryColour(programme.genreDescription));
    button.classList.add('categorised');
  }
  const timer = programme.timer;
  if (timer) {
    button.classList.add(isRecording(timer) ? 'timer-recording' : 'timer-scheduled');
    button.dataset.recordId = timer.recordId;
    if (mark) {
      button.append(element('span', { className: 'mark', textContent: isRecording(timer) ? '●' : '○', ariaHidden: 'true' }));
    }
  }
  button.append(element('span', { className: whenClass, textContent: when }),
    element('span', { className: 'title', textContent: programme.title || '(no title)' }));
  button.addEventListener('click', () => open(button));
  return button;
}

// The categories of `programmes`, each with its colour.
export function drawLegend(legend, programmes) {
  const names = new Set();
  for (const programme of programmes) {
    if (programme.genreDescription) {
      names.add(programme.genreDescription);
    }
  }
  legend.replaceChildren(...[...names].sort().map((name) => {
    const swatch = element('span', { className: 'swatch' });
    swatch.style.background = categoryColour(name);
    return element('li', {}, swatch, name);
  }));
}
