// The guide as a grid of channels by hours, and on narrow pages as a list of what is on now and
// next; one Tab stop reaches the grid, the arrow keys move inside it.

import { element, isWebUrl, page, playLink } from './dom.js';
import { openProgramme } from './panel.js';
import { drawLegend, markMoment, programmeButton, programmeKey } from './programme.js';
import { move, moveFocus, state } from './state.js';
import { clock, dateText, dayName, hour, hoursFrom, seconds, zoneName } from './times.js';

function shownWindow() {
  return { from: seconds(state.guide.from), to: seconds(state.guide.to) };
}

// A length of `length` seconds as a share of the shown window, in CSS percent.
function share(length, shown) {
  return `${(length / (shown.to - shown.from)) * 100}%`;
}

function nowMark(now, shown, label) {
  const mark = element('div', { className: 'now-mark' });
  mark.style.left = share(now - shown.from, shown);
  if (label) {
    // The label stands on a line of its own below the hours, on the side of the line that has
    // room for it.
    const text = element('span', { className: 'now-label', textContent: label });
    text.classList.toggle('after', now - shown.from < (shown.to - shown.from) / 2);
    mark.append(text);
  }
  return mark;
}

function drawHours(shown) {
  page.hours.replaceChildren();
  for (let time = hoursFrom(shown.from); time < shown.to; time += hour) {
    const label = element('div', { className: 'hour', textContent: clock(time) });
    label.style.left = share(time - shown.from, shown);
    page.hours.append(label);
  }
}

// The now line across the hours and each row, where the window holds the moment `now`.
function drawNowLines(now, shown) {
  for (const mark of page.guide.querySelectorAll('.now-mark')) {
    mark.remove();
  }
  if (now < shown.from || now >= shown.to) {
    return;
  }
  page.hours.append(nowMark(now, shown, `now ${clock(now)}`));
  for (const track of page.rows.querySelectorAll('.row .track')) {
    track.append(nowMark(now, shown));
  }
}

// The programmes drawn, by their keys: what the now line's move marks anew.
let drawnProgrammes = new Map();

// The guide moved on to its new moment alone: the now line moves, each programme is marked as on
// now or ended, and the list of now and next is drawn anew only where one of them changed.
export function drawNow() {
  const shown = shownWindow();
  const now = seconds(state.guide.now);
  page.guide.dataset.now = now;
  drawNowLines(now, shown);
  let changed = false;
  for (const box of boxes()) {
    const { channel, programme } = drawnProgrammes.get(box.dataset.key);
    changed = markMoment(box, channel, programme, now) || changed;
  }
  if (changed) {
    drawNowNext(now, shown);
    drawShownLegend();
  }
}

// The channel's logo, or its initials where the logo cannot be loaded.
function logo(channel) {
  const initials = element('span', {
    className: 'logo fallback',
    textContent: (channel.name || '?').split(/\s+/).map((word) => word[0]).join('').slice(0, 3),
    ariaHidden: 'true',
  });
  const path = channel.iconPath || '';
  if (!isWebUrl(path)) {
    return initials;
  }
  const image = element('img', { className: 'logo', alt: '', src: path });
  image.addEventListener('error', () => image.replaceWith(initials));
  return image;
}

function channelCell(channel) {
  // The logo plays the channel, as the media center plays it: its stream URL.
  // The grid is one Tab stop: the keyboard reaches a channel's Play link in a programme's panel.
  const play = playLink(channel.streamUrl, `Play ${channel.name}`, 'channel-play');
  if (play) {
    play.tabIndex = -1;
    play.replaceChildren(logo(channel), element('span', { className: 'play-badge', textContent: '▶', ariaHidden: 'true' }));
  }
  return element('div', { className: 'channel' },
    play || logo(channel),
    element('span', { className: 'number', textContent: channel.number }),
    element('span', { className: 'name', textContent: channel.name, title: channel.name }));
}

function programmeBox(channel, programme, now, shown) {
  const start = seconds(programme.start);
  const end = seconds(programme.end);
  const box = programmeButton(channel, programme, now, {
    className: 'programme', when: clock(start), whenClass: 'time', mark: true,
    open: (button) => openProgramme(channel, programme, { key: button.dataset.key, inGrid: true }),
  });
  box.tabIndex = -1;
  box.title = `${clock(start)}–${clock(end)} ${programme.title || ''}`;
  const from = Math.max(start, shown.from);
  box.style.left = share(from - shown.from, shown);
  box.style.width = share(Math.min(end, shown.to) - from, shown);
  return box;
}

// Draws the guide that came: the window's words, the hours, a row per channel, the list of now
// and next and the legend.
export function drawGuide() {
  const guide = state.guide;
  const shown = shownWindow();
  const now = seconds(guide.now);
  page.window.textContent =
    `${dayName(shown.from)} ${clock(shown.from)} – ${dayName(shown.to) === dayName(shown.from) ? '' : dayName(shown.to) + ' '}${clock(shown.to)}`;
  page.zone.textContent = `times in ${zoneName(shown.from)}`;
  page.day.value = dateText(shown.from);
  const hours = (shown.to - shown.from) / hour;
  page.guide.style.setProperty('--hours', hours);
  Object.assign(page.guide.dataset, { from: shown.from, to: shown.to, now, hours });
  drawFitted();
  drawHours(shown);
  const hadFocus = page.rows.contains(document.activeElement);
  page.rows.replaceChildren();
  drawnProgrammes = new Map();
  for (const row of guide.rows) {
    const track = element('div', { className: 'track' });
    for (const programme of row.programmes) {
      track.append(programmeBox(row.channel, programme, now, shown));
      drawnProgrammes.set(programmeKey(row.channel, programme), { channel: row.channel, programme });
    }
    const line = element('div', { className: 'row' }, channelCell(row.channel), track);
    line.dataset.channelUid = row.channel.uniqueId;
    page.rows.append(line);
  }
  if (guide.rows.length === 0) {
    page.rows.append(element('p', { className: 'empty', textContent: 'No channels in this group.' }));
  }
  drawNowLines(now, shown);
  markChosen();
  setRovingStop(hadFocus);
  drawNowNext(now, shown);
  drawShownLegend();
}

// The legend names the categories of the programmes the page shows: the grid's, or on a phone
// those of the list of now and next.
export function drawShownLegend() {
  const narrow = page.nowNext.offsetParent !== null && page.guide.offsetParent === null;
  const shown = narrow ? page.nowNextList.querySelectorAll('.now-next-programme') : boxes();
  drawLegend(page.legend, [...shown].map((button) => drawnProgrammes.get(button.dataset.key).programme));
}

// The page's width the drawn guide was asked for.
export function drawFitted() {
  page.guide.dataset.width = state.fitted;
}

// Marks the chosen programme's box without drawing the grid again.
export function markChosen() {
  const chosen = state.chosen && programmeKey(state.chosen.channel, state.chosen.programme);
  for (const box of boxes()) {
    box.classList.toggle('selected', box.dataset.key === chosen);
  }
}

// ---- the grid by keyboard: one Tab stop, the arrow keys inside ----------------------------------

function boxes() {
  return [...page.rows.querySelectorAll('.programme')];
}

// The one box of the grid that Tab reaches: the one last moved to, else the chosen one, else the
// first programme on now, else the first one.
function setRovingStop(focus) {
  const all = boxes();
  const byKey = (key) => key && all.find((box) => box.dataset.key === key);
  const stop = byKey(state.focusKey) ||
    (state.chosen && byKey(programmeKey(state.chosen.channel, state.chosen.programme))) ||
    all.find((box) => box.classList.contains('on-now')) || all[0];
  for (const box of all) {
    box.tabIndex = box === stop ? 0 : -1;
  }
  if (stop && focus) {
    stop.focus();
  }
}

function moveTo(box) {
  if (!box) {
    return;
  }
  for (const other of boxes()) {
    other.tabIndex = -1;
  }
  box.tabIndex = 0;
  moveFocus(box.dataset.key);
  box.focus();
  box.scrollIntoView({ block: 'nearest', inline: 'nearest' });
}

// The focus goes back to what opened a panel (`back`: {key, inList, inSearch}), else to the
// programme where the page shows it: the grid, or on a phone the list of now and next.
export function focusBack(back) {
  const places = [back.inSearch && page.searchList, back.inList && page.nowNextList, page.rows, page.nowNextList];
  const found = places.filter(Boolean).map((place) => place.querySelector(`[data-key="${back.key}"]`))
    .find((candidate) => candidate && candidate.offsetParent !== null);
  if (!found) {
    return;
  }
  if (found.classList.contains('programme')) {
    moveTo(found);
  } else {
    found.focus();
  }
}

// Focuses the guide where the keyboard enters it: the grid's one Tab stop, or on a phone the
// first programme of the list of now and next.
export function focusGuide() {
  const stop = [page.rows.querySelector('.programme[tabindex="0"]'), page.nowNextList.querySelector('button')]
    .find((candidate) => candidate && candidate.offsetParent !== null);
  stop?.focus();
  return Boolean(stop);
}

// The box of `row` on at the moment `time`, else the nearest one to it.
function boxAt(row, time) {
  const candidates = row ? [...row.querySelectorAll('.programme')] : [];
  const distance = (box) => Number(box.dataset.start) > time ? Number(box.dataset.start) - time
    : Math.max(0, time - Number(box.dataset.end) + 1);
  return candidates.reduce((best, box) => (!best || distance(box) < distance(best) ? box : best), null);
}

export function gridKey(event) {
  const box = event.target.closest('.programme');
  if (!box) {
    return;
  }
  const row = box.closest('.row');
  const inRow = [...row.querySelectorAll('.programme')];
  const at = inRow.indexOf(box);
  const middle = Math.max(Number(box.dataset.start), shownWindow().from);
  const moves = {
    ArrowLeft: () => inRow[at - 1],
    ArrowRight: () => inRow[at + 1],
    Home: () => inRow[0],
    End: () => inRow[inRow.length - 1],
    ArrowUp: () => boxAt(row.previousElementSibling, middle),
    ArrowDown: () => boxAt(row.nextElementSibling, middle),
  };
  if (!moves[event.key]) {
    return;
  }
  event.preventDefault();
  const next = moves[event.key]();
  const along = { ArrowRight: ['1h', Number(box.dataset.end)], ArrowLeft: ['-1h', Number(box.dataset.start) - 1] }[event.key];
  if (next || !along) {
    moveTo(next);
    return;
  }
  // Past the window's edge: the window moves on an hour, and the focus to the programme on at
  // the moment beyond this one, or this one again where it still runs.
  const uid = row.dataset.channelUid;
  const [by, time] = along;
  move(by).then(() => moveTo(boxAt(page.rows.querySelector(`.row[data-channel-uid="${uid}"]`), time)));
}

// ---- now and next, the narrow page's view ---------------------------------------------------------

// For each channel, what is on at the window's start (now, when the window holds it) and the
// programme after it.
function drawNowNext(now, shown) {
  const moment = now >= shown.from && now < shown.to ? now : shown.from;
  page.nowNextList.replaceChildren();
  for (const { channel, programmes } of state.guide.rows) {
    const index = programmes.findIndex((programme) => seconds(programme.end) > moment);
    const shownProgrammes = index < 0 ? [] : programmes.slice(index, index + 2);
    const heading = element('h3', {}, element('span', { className: 'number', textContent: channel.number }),
      ` ${channel.name}`);
    const play = playLink(channel.streamUrl, `Play ${channel.name}`);
    const item = element('li', {}, element('div', { className: 'now-next-channel' }, heading, ...(play ? [play] : [])));
    item.dataset.channelUid = channel.uniqueId;
    for (const programme of shownProgrammes) {
      const start = seconds(programme.start);
      const label = start <= moment ? (moment === now ? 'Now' : `At ${clock(moment)}`) : 'Next';
      // A programme that starts at the moment shown is named by the moment alone.
      const when = start === moment && moment !== now ? label : `${label} · ${clock(start)}`;
      item.append(programmeButton(channel, programme, now, {
        className: 'now-next-programme', when, whenClass: 'when', label,
        open: (button) => openProgramme(channel, programme, { key: button.dataset.key, inList: true }),
      }));
    }
    if (shownProgrammes.length === 0) {
      item.append(element('p', { className: 'empty', textContent: 'No programmes.' }));
    }
    page.nowNextList.append(item);
  }
}
