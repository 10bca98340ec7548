// The guide page of pvrhost serve. Everything it shows comes from the JSON API, which asks the
// add-on; the page keeps only the window it shows, the group filter, the search and the chosen
// programme. All four stand in the page's URL, so that a reload or Back shows the same place.
'use strict';

const hour = 3600;
const day = 24 * hour;
const hourWidth = 240; // the least width of an hour of the grid, in CSS pixels
const fewestHours = 2;
const mostHours = 8;
const narrowWidth = 600; // below it the page lists what is on now and next instead of the grid
const narrowHours = 12; // the narrow page's list needs the programme after the one on now
const tonightHour = 18; // tonight is 18:00 to midnight, as pvrhost's guide command has it
const searchResultsShown = 40;
const listsInterval = 60 * 1000; // the timers and recordings are asked again at most this often
const view = {
  from: null, group: '', guide: null, chosen: null, search: '', opening: null, hours: 3,
  focusKey: null, opener: null, openerList: false, listsLoadedAt: 0, failures: new Map(), addon: null,
};

// Times come as seconds since the epoch or as ISO 8601 texts; the page works in seconds.
function seconds(value) {
  return typeof value === 'number' ? value : Math.floor(Date.parse(value) / 1000);
}

function clock(time) {
  return new Date(time * 1000).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', hour12: false });
}

function dayName(time) {
  return new Date(time * 1000).toLocaleDateString([], { weekday: 'short', day: 'numeric', month: 'short' });
}

function span(start, end) {
  return `${dayName(start)} ${clock(start)}–${clock(end)} (${Math.round((end - start) / 60)} min)`;
}

// The local time `hours`:00 of the day that holds `time`.
function atHourOf(time, hours) {
  const date = new Date(time * 1000);
  date.setHours(hours, 0, 0, 0);
  return date.getTime() / 1000;
}

// The start of the half hour that holds `time`, where the grid of now begins.
function halfHourOf(time) {
  const date = new Date(time * 1000);
  date.setMinutes(date.getMinutes() < 30 ? 0 : 30, 0, 0);
  return date.getTime() / 1000;
}

function dateText(time) {
  const date = new Date(time * 1000);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
}

function element(tag, properties = {}, ...children) {
  const made = document.createElement(tag);
  Object.assign(made, properties);
  for (const child of children) {
    made.append(child);
  }
  return made;
}

// Whether `url` is a web address (http or https): only those become links and images, so that
// the server's data cannot put another kind of address on the page.
function isWebUrl(url) {
  return /^https?:\/\//.test(url || '');
}

// A link that plays `url`, a stream of the server; only web addresses become links.
function playLink(url, label, className = 'play') {
  if (!isWebUrl(url)) {
    return null;
  }
  return element('a', { className, href: url, textContent: '▶ Play', title: label, ariaLabel: label });
}

// A failed request: `message` is the API's words for people, `detail` its technical text (what
// the add-on answered and what the server replied), when it gave one.
class ApiError extends Error {
  constructor(message, detail, status) {
    super(message);
    this.detail = detail || '';
    this.status = status || 0;
  }
}

// The error object of the API: {"error": {"message", "detail", "code"}}; the detail is absent
// where there is nothing more to say.
function apiError(json, status, method, path) {
  const error = (json && json.error) || {};
  const message = error.message || `pvrhost answered HTTP status ${status} to ${method} ${path}`;
  return new ApiError(message, error.detail, status);
}

// Answers the JSON of a request, or throws an ApiError carrying the API's error text.
async function api(method, path, body) {
  const options = { method, headers: {} };
  if (body !== undefined) {
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  let response;
  try {
    response = await fetch(path, options);
  } catch (failure) {
    throw new ApiError('pvrhost serve does not answer: is it still running?',
      `${method} ${path}: ${failure.message}`);
  }
  let json = null;
  try {
    json = await response.json();
  } catch (ignored) {
    // The error below names the status.
  }
  if (!response.ok) {
    throw apiError(json, response.status, method, path);
  }
  return json;
}

// Shows `words` for people in `target`, with `details` (the add-on's own text) behind a
// disclosure. An error stays until the person acts again or dismisses it.
function say(target, words, details, failed) {
  target.replaceChildren();
  target.classList.toggle('error', Boolean(failed));
  if (!words) {
    return;
  }
  target.append(element('span', { className: 'words', textContent: words }));
  if (details && details.trim()) {
    target.append(element('details', {},
      element('summary', { textContent: 'Details' }),
      element('pre', { textContent: details.trim() })));
  }
  if (failed) {
    target.append(element('button', {
      type: 'button', className: 'dismiss', textContent: '×', title: 'Dismiss this message',
      ariaLabel: 'Dismiss this message', onclick: () => say(target, ''),
    }));
  }
}

// After an action that redrew what had the focus, the focus goes to `target`, its message.
function keepFocus(target) {
  if (!document.activeElement || document.activeElement === document.body) {
    target.focus();
  }
}

function setLoading(loading) {
  document.body.dataset.loading = String(loading);
  document.getElementById('guide').setAttribute('aria-busy', String(loading));
}

// ---- the place in the guide, and the page's URL ------------------------------------------------

// A programme in the URL: its channel and its start, "101-1767380400".
function programmeKey(channel, programme) {
  return `${channel.uniqueId}-${seconds(programme.start)}`;
}

function placeFromUrl() {
  const query = new URLSearchParams(window.location.search);
  const from = Number(query.get('from'));
  view.from = query.has('from') && Number.isFinite(from) && from > 0 ? Math.floor(from) : null;
  view.group = query.get('group') || '';
  view.search = query.get('q') || '';
  view.opening = query.get('open') || null;
  if (!view.opening) {
    view.chosen = null;
  }
}

function placeUrl() {
  const query = new URLSearchParams();
  if (view.from !== null) {
    query.set('from', view.from);
  }
  if (view.group) {
    query.set('group', view.group);
  }
  if (view.search) {
    query.set('q', view.search);
  }
  const opened = view.chosen ? programmeKey(view.chosen.channel, view.chosen.programme) : view.opening;
  if (opened) {
    query.set('open', opened);
  }
  return `${window.location.pathname}${query.toString() ? `?${query}` : ''}`;
}

// Writes the page's place into its URL: a new entry of the browser's history.
function keepPlace() {
  const url = placeUrl();
  if (url !== `${window.location.pathname}${window.location.search}`) {
    history.pushState(null, '', url);
  }
}

// Goes to the window starting at `from` (null: the current one) and the group `group`. Only the
// guide is asked for: the timers and recordings do not change with the place.
function go(from, group = view.group) {
  view.from = from;
  view.group = group;
  keepPlace();
  showGroup();
  return loadGuide();
}

// ---- the grid ----------------------------------------------------------------------------------

// How many hours the grid shows: as many as the width gives an hour room for its titles.
function hoursShown() {
  const style = getComputedStyle(document.documentElement);
  const rem = parseFloat(style.fontSize);
  const taken = (parseFloat(style.getPropertyValue('--label-width')) +
    parseFloat(style.getPropertyValue('--panel-space')) + 2) * rem;
  const hours = Math.floor((document.documentElement.clientWidth - taken) / hourWidth);
  return Math.max(fewestHours, Math.min(mostHours, hours));
}

function shownWindow() {
  const guide = view.guide;
  return { from: seconds(guide.from), to: seconds(guide.to) };
}

// A length of `length` seconds as a share of the shown window, in CSS percent.
function share(length) {
  const shown = shownWindow();
  return `${(length / (shown.to - shown.from)) * 100}%`;
}

function place(box, start, end) {
  const shown = shownWindow();
  const from = Math.max(start, shown.from);
  const to = Math.min(end, shown.to);
  box.style.left = share(from - shown.from);
  box.style.width = share(to - from);
}

function nowMark(now, label) {
  const shown = shownWindow();
  const mark = element('div', { className: 'now-mark' });
  mark.style.left = share(now - shown.from);
  if (label) {
    // The label stands on a line of its own below the hours, on the side of the line that has
    // room for it.
    const text = element('span', { className: 'now-label', textContent: label });
    text.classList.toggle('after', now - shown.from < (shown.to - shown.from) / 2);
    mark.append(text);
  }
  return mark;
}

function drawHours(now) {
  const shown = shownWindow();
  const track = document.querySelector('#hours .track');
  track.replaceChildren();
  const first = new Date(shown.from * 1000);
  first.setMinutes(0, 0, 0);
  for (let time = first.getTime() / 1000; time < shown.to; time += hour) {
    if (time < shown.from) {
      continue;
    }
    const label = element('div', { className: 'hour', textContent: clock(time) });
    label.style.left = share(time - shown.from);
    track.append(label);
  }
  if (now >= shown.from && now < shown.to) {
    track.append(nowMark(now, `now ${clock(now)}`));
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

// ---- categories ---------------------------------------------------------------------------------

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

function drawLegend(guide) {
  const names = new Set();
  for (const row of guide.rows) {
    for (const programme of row.programmes) {
      if (programme.genreDescription) {
        names.add(programme.genreDescription);
      }
    }
  }
  const legend = document.getElementById('legend');
  legend.replaceChildren(...[...names].sort().map((name) => {
    const swatch = element('span', { className: 'swatch' });
    swatch.style.background = categoryColour(name);
    return element('li', {}, swatch, name);
  }));
}

// ---- programmes ---------------------------------------------------------------------------------

function timerState(programme) {
  if (!programme.timer) {
    return '';
  }
  return programme.timer.stateName === 'recording' ? 'being recorded' : 'set to record';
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

// A programme is known by its channel and its start: its entry number is a position within the
// window loaded last, and every number shifts when the window moves on.
function isChosen(channel, programme) {
  const chosen = view.chosen;
  return Boolean(chosen) && chosen.channel.uniqueId === channel.uniqueId &&
    seconds(chosen.programme.start) === seconds(programme.start);
}

function programmeBox(channel, programme, now) {
  const start = seconds(programme.start);
  const end = seconds(programme.end);
  const box = element('button', { type: 'button', className: 'programme', tabIndex: -1 });
  box.dataset.broadcastId = programme.broadcastId;
  box.dataset.start = start;
  box.dataset.end = end;
  box.dataset.key = programmeKey(channel, programme);
  box.title = `${clock(start)}–${clock(end)} ${programme.title || ''}`;
  box.setAttribute('aria-label', programmeName(channel, programme, now));
  if (start <= now && now < end) {
    box.classList.add('on-now');
  } else if (end <= now) {
    box.classList.add('past');
  }
  if (programme.genreDescription) {
    box.style.setProperty('--category', categoryColour(programme.genreDescription));
    box.classList.add('categorised');
  }
  if (programme.timer) {
    const recording = programme.timer.stateName === 'recording';
    box.classList.add(recording ? 'timer-recording' : 'timer-scheduled');
    box.dataset.recordId = programme.timer.recordId;
    box.append(element('span', { className: 'mark', textContent: recording ? '●' : '○', ariaHidden: 'true' }));
  }
  box.append(element('span', { className: 'time', textContent: clock(start) }));
  box.append(element('span', { className: 'title', textContent: programme.title || '(no title)' }));
  box.classList.toggle('selected', isChosen(channel, programme));
  box.addEventListener('click', () => choose(channel, programme, box));
  place(box, start, end);
  return box;
}

function drawGuide() {
  const guide = view.guide;
  const shown = shownWindow();
  const now = seconds(guide.now);
  document.getElementById('window').textContent =
    `${dayName(shown.from)} ${clock(shown.from)} – ${dayName(shown.to) === dayName(shown.from) ? '' : dayName(shown.to) + ' '}${clock(shown.to)}`;
  document.getElementById('day').value = dateText(shown.from);
  document.getElementById('guide').style.setProperty('--hours', view.hours);
  drawHours(now);
  const hadFocus = document.getElementById('rows').contains(document.activeElement);
  const rows = document.getElementById('rows');
  rows.replaceChildren();
  for (const row of guide.rows) {
    const channel = row.channel;
    const track = element('div', { className: 'track' });
    for (const programme of row.programmes) {
      track.append(programmeBox(channel, programme, now));
    }
    if (now >= shown.from && now < shown.to) {
      track.append(nowMark(now));
    }
    // The logo plays the channel, as the media center plays it: its stream URL.
    // The grid is one Tab stop: the keyboard reaches a channel's Play link in a programme's panel.
    const play = playLink(channel.streamUrl, `Play ${channel.name}`, 'channel-play');
    if (play) {
      play.tabIndex = -1;
      play.replaceChildren(logo(channel), element('span', { className: 'play-badge', textContent: '▶', ariaHidden: 'true' }));
    }
    const name = element('div', { className: 'channel' },
      play || logo(channel),
      element('span', { className: 'number', textContent: channel.number }),
      element('span', { className: 'name', textContent: channel.name, title: channel.name }));
    const line = element('div', { className: 'row' }, name, track);
    line.dataset.channelUid = channel.uniqueId;
    rows.append(line);
  }
  if (guide.rows.length === 0) {
    rows.append(element('p', { className: 'empty', textContent: 'No channels in this group.' }));
  }
  setRovingStop(hadFocus);
  drawNowNext();
  drawLegend(guide);
  drawSpan();
}

// Marks the chosen programme's box without drawing the grid again.
function markChosen() {
  for (const line of document.querySelectorAll('#rows .row')) {
    const row = view.guide.rows.find((candidate) => String(candidate.channel.uniqueId) === line.dataset.channelUid);
    for (const box of line.querySelectorAll('.programme')) {
      const programme = row && row.programmes.find((candidate) =>
        String(seconds(candidate.start)) === box.dataset.start);
      box.classList.toggle('selected', Boolean(programme) && isChosen(row.channel, programme));
    }
  }
}

// ---- the grid by keyboard: one Tab stop, the arrow keys inside ----------------------------------

function boxes() {
  return [...document.querySelectorAll('#rows .programme')];
}

// The one box of the grid that Tab reaches: the one last moved to, else the chosen one, else the
// first programme on now, else the first one.
function setRovingStop(focus) {
  const all = boxes();
  const byKey = (key) => key && all.find((box) => box.dataset.key === key);
  const stop = byKey(view.focusKey) ||
    (view.chosen && byKey(programmeKey(view.chosen.channel, view.chosen.programme))) ||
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
  view.focusKey = box.dataset.key;
  box.focus();
  box.scrollIntoView({ block: 'nearest', inline: 'nearest' });
}

// The box of `row` on at the moment `time`, else the nearest one to it.
function boxAt(row, time) {
  const candidates = row ? [...row.querySelectorAll('.programme')] : [];
  const distance = (box) => Number(box.dataset.start) > time ? Number(box.dataset.start) - time
    : Math.max(0, time - Number(box.dataset.end) + 1);
  return candidates.reduce((best, box) => (!best || distance(box) < distance(best) ? box : best), null);
}

function gridKey(event) {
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
  if (moves[event.key]) {
    event.preventDefault();
    moveTo(moves[event.key]());
  }
}

// ---- now and next, the narrow page's view ---------------------------------------------------------

// For each channel, what is on at the window's start (now, when the window holds it) and the
// programme after it.
function drawNowNext() {
  const guide = view.guide;
  const shown = shownWindow();
  const now = seconds(guide.now);
  const moment = now >= shown.from && now < shown.to ? now : shown.from;
  const list = document.querySelector('#now-next ul');
  list.replaceChildren();
  for (const row of guide.rows) {
    const channel = row.channel;
    const index = row.programmes.findIndex((programme) => seconds(programme.end) > moment);
    const shownProgrammes = index < 0 ? [] : row.programmes.slice(index, index + 2);
    const heading = element('h3', {}, element('span', { className: 'number', textContent: channel.number }),
      ` ${channel.name}`);
    const play = playLink(channel.streamUrl, `Play ${channel.name}`);
    const item = element('li', {}, element('div', { className: 'now-next-channel' }, heading, ...(play ? [play] : [])));
    item.dataset.channelUid = channel.uniqueId;
    for (const programme of shownProgrammes) {
      const start = seconds(programme.start);
      const label = start <= moment ? (moment === now ? 'Now' : `At ${clock(moment)}`) : 'Next';
      const button = element('button', { type: 'button', className: 'now-next-programme' },
        element('span', { className: 'when', textContent: `${label} · ${clock(start)}` }),
        element('span', { className: 'title', textContent: programme.title || '(no title)' }));
      button.setAttribute('aria-label', `${label}: ${programmeName(channel, programme, now)}`);
      button.dataset.key = programmeKey(channel, programme);
      if (programme.genreDescription) {
        button.style.setProperty('--category', categoryColour(programme.genreDescription));
        button.classList.add('categorised');
      }
      if (programme.timer) {
        button.classList.add(programme.timer.stateName === 'recording' ? 'timer-recording' : 'timer-scheduled');
      }
      button.addEventListener('click', () => choose(channel, programme, button));
      item.append(button);
    }
    if (shownProgrammes.length === 0) {
      item.append(element('p', { className: 'empty', textContent: 'No programmes.' }));
    }
    list.append(item);
  }
}

// ---- where the guide's programmes begin and end ------------------------------------------------

// The guide's span, as the API gives it; null where it gives none.
function guideSpan() {
  const given = view.guide && view.guide.span;
  if (!given) {
    return null;
  }
  return { from: given.from ? seconds(given.from) : null, to: given.to ? seconds(given.to) : null };
}

// Says where the programmes begin and end, bounds the day picker to it and keeps the moves from
// leaving it.
function drawSpan() {
  const known = guideSpan();
  const note = document.getElementById('span');
  const picker = document.getElementById('day');
  const moves = document.querySelectorAll('#moves button[data-move]');
  if (!known) {
    note.textContent = '';
    note.classList.remove('error');
    picker.removeAttribute('min');
    picker.removeAttribute('max');
    for (const button of moves) {
      button.disabled = false;
    }
    return;
  }
  const shown = shownWindow();
  if (known.from === null || known.to === null) {
    note.textContent = 'The guide has no programmes at all.';
  } else {
    const range = `${dayName(known.from)} ${clock(known.from)} to ${dayName(known.to)} ${clock(known.to)}`;
    const outside = shown.to <= known.from || shown.from >= known.to;
    note.textContent = outside ? `This time is outside the guide: its programmes run from ${range}.`
      : `The guide's programmes run from ${range}.`;
    note.classList.toggle('error', outside);
    picker.min = dateText(known.from);
    picker.max = dateText(known.to - 1);
  }
  for (const button of moves) {
    const move = Number(button.dataset.move);
    const from = shown.from + move;
    const to = shown.to + move;
    const away = known.from === null || (move > 0 && from >= known.to) || (move < 0 && to <= known.from);
    button.disabled = move !== 0 && away;
  }
}

// ---- the programme's panel ----------------------------------------------------------------------

// Opens the panel of `programme`; the focus moves into it and goes back to `opener` when it
// closes.
function choose(channel, programme, opener) {
  view.chosen = { channel, programme };
  view.opener = opener ? opener.dataset.key : null;
  view.openerList = Boolean(opener && opener.closest('#now-next'));
  view.opening = null;
  if (opener && opener.classList.contains('programme')) {
    view.focusKey = opener.dataset.key;
  }
  say(document.getElementById('result'), '');
  keepPlace();
  drawDetails();
  markChosen();
  document.getElementById('details-title').focus();
}

function closeDetails() {
  if (!view.chosen) {
    return;
  }
  const key = view.opener || programmeKey(view.chosen.channel, view.chosen.programme);
  const inList = view.openerList;
  view.chosen = null;
  view.opening = null;
  keepPlace();
  drawDetails();
  markChosen();
  const back = document.querySelector(`${inList ? '#now-next' : '#rows'} [data-key="${key}"]`);
  if (back) {
    if (back.classList.contains('programme')) {
      moveTo(back);
    } else {
      back.focus();
    }
  }
}

function drawDetails() {
  const panel = document.getElementById('details');
  const chosen = view.chosen;
  panel.hidden = !chosen;
  document.body.classList.toggle('details-open', Boolean(chosen));
  if (!chosen) {
    return;
  }
  const { channel, programme } = chosen;
  const start = seconds(programme.start);
  const end = seconds(programme.end);
  const text = (id, value) => { document.getElementById(id).textContent = value || ''; };
  text('details-title', programme.title || '(no title)');
  text('details-episode', programme.episodeName);
  text('details-time', span(start, end));
  text('details-channel', `${channel.number} ${channel.name}`);
  text('details-category', programme.genreDescription ? `Category: ${programme.genreDescription}` : '');
  text('details-description', programme.plot || programme.plotOutline);
  const icon = document.getElementById('details-icon');
  const iconPath = programme.iconPath || '';
  icon.hidden = !isWebUrl(iconPath);
  if (icon.hidden) {
    icon.removeAttribute('src');
  } else {
    icon.src = iconPath;
  }
  const timer = programme.timer;
  const recording = Boolean(timer) && timer.stateName === 'recording';
  text('details-timer', timer ? (recording ? 'Being recorded now.' : 'Set to record.') : '');
  const record = document.getElementById('record');
  const ended = end <= seconds(view.guide.now);
  record.disabled = Boolean(timer) || ended;
  record.title = timer ? 'A timer records it already' : ended ? 'It has ended' : '';
  document.getElementById('cancel').hidden = !recording;
  document.getElementById('delete').hidden = !timer;
  const play = document.getElementById('details-play');
  const stream = isWebUrl(channel.streamUrl) ? channel.streamUrl : '';
  play.hidden = !stream;
  play.href = stream || '#';
  play.textContent = `▶ Play ${channel.name}`;
}

// The programme chosen, as the guide just loaded has it (with its timer as it now is); a
// programme named by the URL is opened once its guide is there.
function refreshChosen() {
  if (view.opening) {
    for (const row of view.guide.rows) {
      for (const candidate of row.programmes) {
        if (programmeKey(row.channel, candidate) === view.opening) {
          view.chosen = { channel: row.channel, programme: candidate };
        }
      }
    }
    return;
  }
  if (!view.chosen) {
    return;
  }
  for (const row of view.guide.rows) {
    for (const candidate of row.programmes) {
      if (isChosen(row.channel, candidate)) {
        view.chosen = { channel: row.channel, programme: candidate };
      }
    }
  }
}

// Carries out a command on the add-on: `done` is what a person reads when it worked, `failed`
// when it did not, followed by the API's words for why; the add-on's answer is behind Details.
// What it says stays until the next action or until it is dismissed.
async function act(target, action, done, failed) {
  say(target, 'Working…');
  let answer = null;
  let failure = null;
  try {
    answer = await action();
  } catch (caught) {
    failure = caught;
  }
  await refresh();
  if (failure) {
    say(target, `${failed}. ${failure.message}`, failure.detail, true);
  } else {
    say(target, done, answer.message);
  }
  keepFocus(target);
}

function quoted(title) {
  return `“${title || '(no title)'}”`;
}

function record(channel, programme) {
  const start = seconds(programme.start);
  act(document.getElementById('result'),
    () => api('POST', '/api/timers', { channelUid: channel.uniqueId, at: start }),
    `${quoted(programme.title)} will be recorded, ${dayName(start)} ${clock(start)} on ${channel.name}.`,
    `${quoted(programme.title)} could not be recorded`);
}

// Asks `question` in the page's dialog, with `keep` and `change` as its two answers; `then` runs
// as the dialog closes with the change chosen.
function ask(question, keep, change, then) {
  const dialog = document.getElementById('confirm');
  document.getElementById('confirm-text').textContent = question;
  document.getElementById('confirm-keep').textContent = keep;
  document.getElementById('confirm-delete').textContent = change;
  dialog.returnValue = '';
  dialog.addEventListener('close', () => {
    if (dialog.returnValue === 'act') {
      then();
    }
  }, { once: true });
  dialog.showModal();
  document.getElementById('confirm-keep').focus();
}

// Stops the recording of `timer` once the person has confirmed it; what was recorded is kept.
function stopRecording(target, timer) {
  ask(`Stop recording ${quoted(timer.title)} now? What has been recorded so far is kept.`,
    'Keep recording', 'Stop recording',
    () => act(target, () => api('POST', `/api/timers/${encodeURIComponent(timer.recordId)}/cancel`, {}),
      `The recording of ${quoted(timer.title)} is stopped; what was recorded is kept.`,
      `The recording of ${quoted(timer.title)} could not be stopped`));
}

// Deletes `timer` once the person has confirmed it.
function deleteTimer(target, timer) {
  const start = seconds(timer.start);
  ask(`Delete the timer for ${quoted(timer.title)} (${dayName(start)} ${clock(start)})? It will not be recorded.`,
    'Keep it', 'Delete',
    () => act(target, () => api('DELETE', `/api/timers/${encodeURIComponent(timer.recordId)}`),
      `The timer for ${quoted(timer.title)} is deleted.`,
      `The timer for ${quoted(timer.title)} could not be deleted`));
}

// ---- lists --------------------------------------------------------------------------------------

// The timers in time order, each with what can be done to it.
function drawTimers(timers) {
  const body = document.querySelector('#timers tbody');
  body.replaceChildren();
  const result = document.getElementById('timers-result');
  const byStart = [...timers].sort((a, b) => seconds(a.start) - seconds(b.start));
  for (const timer of byStart) {
    const start = seconds(timer.start);
    const end = seconds(timer.end);
    const actions = element('td', { className: 'actions-cell' });
    const what = `${quoted(timer.title)}, ${dayName(start)} ${clock(start)}`;
    if (timer.stateName === 'recording') {
      actions.append(element('button', {
        type: 'button', textContent: 'Stop', title: 'Stop this recording', ariaLabel: `Stop recording ${what}`,
        onclick: () => stopRecording(result, timer),
      }));
    }
    actions.append(element('button', {
      type: 'button', textContent: 'Delete', title: 'Delete this timer', ariaLabel: `Delete the timer for ${what}`,
      onclick: () => deleteTimer(result, timer),
    }));
    const row = element('tr', {},
      element('td', { className: `state-${timer.stateName}`, textContent: timer.stateName, title: timer.stateMeaning }),
      element('td', { className: 'when', textContent: `${dayName(start)} ${clock(start)}–${clock(end)}` }),
      element('td', { textContent: timer.channel ? `${timer.channel.number} ${timer.channel.name}` : `id ${timer.channelUid}` }),
      element('td', { className: 'title', textContent: timer.title }),
      element('td', { className: 'record-id', textContent: timer.recordId }),
      actions);
    row.dataset.recordId = timer.recordId;
    row.dataset.start = start;
    body.append(row);
  }
  if (timers.length === 0) {
    body.append(element('tr', {}, element('td', { colSpan: 6, className: 'empty', textContent: 'No timers.' })));
  }
  drawTimerStates(byStart);
}

// Beneath the timers, what each of their states means, in the order they first appear; a state
// such as "new" or "error" does not say it by its name. The words are pvrhost's own.
function drawTimerStates(timers) {
  const legend = document.getElementById('timer-states');
  const meanings = new Map();
  for (const timer of timers) {
    if (timer.stateMeaning && !meanings.has(timer.stateName)) {
      meanings.set(timer.stateName, timer.stateMeaning);
    }
  }
  legend.replaceChildren(...[...meanings].flatMap(([name, meaning]) => [
    element('dt', { className: `state-${name}`, textContent: name }),
    element('dd', { textContent: meaning })]));
}

// The recordings; their Channel column stands only when a recording names its channel.
function drawRecordings(recordings) {
  const body = document.querySelector('#recordings tbody');
  body.replaceChildren();
  const withChannel = recordings.some((recording) => recording.channelName);
  document.getElementById('recordings').classList.toggle('without-channel', !withChannel);
  for (const recording of recordings) {
    const start = seconds(recording.start);
    const play = playLink(recording.streamUrl, `Play the recording ${quoted(recording.title)}`);
    body.append(element('tr', {},
      element('td', { className: 'when', textContent: `${dayName(start)} ${clock(start)}` }),
      // pvrhost's own minutes, so that the page and the command line show the same length.
      element('td', { className: 'when', textContent: `${recording.durationMinutes} min` }),
      element('td', { className: 'title', textContent: recording.title }),
      element('td', { className: 'recording-channel', textContent: recording.channelName || '' }),
      element('td', {}, ...(play ? [play] : []))));
  }
  if (recordings.length === 0) {
    body.append(element('tr', {}, element('td', { colSpan: 5, className: 'empty', textContent: 'No recordings.' })));
  }
}

// A table whose request failed says so in its place.
function drawFailedList(selector, columns, words) {
  const body = document.querySelector(`${selector} tbody`);
  body.replaceChildren(element('tr', {}, element('td', { colSpan: columns, className: 'empty error', textContent: words })));
}

// ---- search -------------------------------------------------------------------------------------

// Where a search looked: the group as the line-up names it, once pvrhost has answered.
function searchedIn(answer) {
  const group = (answer && answer.group) || view.group;
  return group ? `in the group ${group}` : 'in all channels';
}

function foundItem(channel, programme) {
  const start = seconds(programme.start);
  const item = element('button', { type: 'button', className: 'found' },
    element('span', { className: 'when', textContent: `${dayName(start)} ${clock(start)}` }),
    element('span', { className: 'channel-name', textContent: channel.name }),
    element('span', { className: 'title', textContent: programme.title || '(no title)' }));
  item.dataset.channelUid = channel.uniqueId;
  item.dataset.start = start;
  item.addEventListener('click', async () => {
    view.chosen = { channel, programme };
    view.opener = null;
    await go(atHourOf(start, new Date(start * 1000).getHours()));
    document.querySelector('#rows .programme.selected')?.scrollIntoView({ block: 'nearest' });
    document.getElementById('details-title').focus();
  });
  return element('li', {}, item);
}

// Searches the titles and descriptions of the programmes on now and to come, up to a week ahead,
// in the group shown: pvrhost's search, the one its command line has.
async function search(text) {
  const section = document.getElementById('search-results');
  const list = section.querySelector('ul');
  const heading = document.getElementById('search-heading');
  const all = document.getElementById('search-all');
  all.hidden = true;
  if (!text.trim()) {
    section.hidden = true;
    return;
  }
  section.hidden = false;
  heading.textContent = `Searching for “${text}” ${searchedIn()}…`;
  list.replaceChildren();
  const query = new URLSearchParams({ text });
  if (view.group) {
    query.set('group', view.group);
  }
  let answer;
  try {
    answer = await api('GET', `/api/search?${query}`);
  } catch (failure) {
    say(heading, `The search could not be made. ${failure.message}`, failure.detail, true);
    return;
  }
  const found = answer.results;
  const count = `${found.length} programme${found.length === 1 ? '' : 's'}`;
  heading.textContent = found.length === 0 ? `Nothing on now or to come ${searchedIn(answer)} matches “${text}”.`
    : `${count} on now or to come ${searchedIn(answer)} match${found.length === 1 ? 'es' : ''} “${text}”${found.length > searchResultsShown ? `; the first ${searchResultsShown}` : ''}:`;
  list.replaceChildren(...found.slice(0, searchResultsShown).map(({ channel, programme }) => foundItem(channel, programme)));
  if (found.length > searchResultsShown) {
    all.hidden = false;
    all.textContent = `Show all ${found.length}`;
    all.onclick = () => {
      list.replaceChildren(...found.map(({ channel, programme }) => foundItem(channel, programme)));
      heading.textContent = `${count} on now or to come ${searchedIn(answer)} match “${text}”:`;
      all.hidden = true;
      list.querySelector('.found')?.focus();
    };
  }
}

// ---- the add-on's state ---------------------------------------------------------------------

// Asks whether pvrhost has its add-on; a failed request is an add-on that is not ready.
async function loadAddonState(path = '/api/status', body = undefined) {
  try {
    const state = await api(body === undefined ? 'GET' : 'POST', path, body);
    view.addon = state.addon || null;
  } catch (failure) {
    view.addon = { ready: false, message: failure.message, detail: failure.detail };
  }
}

// Once the add-on is there again, everything is asked for anew.
async function recovered() {
  view.failures.clear();
  await Promise.all([loadGroups(), refresh()]);
}

async function tryAgain(button) {
  button.disabled = true;
  button.textContent = 'Trying…';
  await loadAddonState('/api/retry', {});
  if (view.addon && view.addon.ready) {
    await recovered();
  } else {
    drawStatus();
  }
  keepFocus(document.getElementById('status'));
}

// While the add-on is not there, pvrhost tries to create it again every 10 s on a request: the
// page asks so often, and shows everything once it is there.
const statusInterval = 10 * 1000;
let statusTimer = null;

function watchAddon() {
  clearTimeout(statusTimer);
  if (!view.addon || view.addon.ready) {
    return;
  }
  statusTimer = setTimeout(async () => {
    await loadAddonState();
    if (view.addon && view.addon.ready) {
      await recovered();
    } else {
      drawStatus();
      watchAddon();
    }
  }, statusInterval);
}

// The line beneath the header: whether the add-on is there (with when pvrhost last tried to
// create it and a Try again button), and what the last loads could not get.
function drawStatus() {
  const status = document.getElementById('status');
  const addon = view.addon;
  if (addon && addon.ready === false) {
    // pvrhost's message is a whole sentence.
    const problem = addon.message || 'The add-on could not be created.';
    const tried = addon.lastAttempt ? ` pvrhost last tried at ${clock(seconds(addon.lastAttempt))} (${dayName(seconds(addon.lastAttempt))}).` : '';
    say(status, `${problem}${/[.!?]$/.test(problem) ? '' : '.'}${tried}`, addon.detail, true);
    status.querySelector('.dismiss')?.remove();
    const again = element('button', { type: 'button', id: 'try-again', className: 'try-again', textContent: 'Try again' });
    again.addEventListener('click', () => tryAgain(again));
    status.querySelector('.words').after(again);
    return;
  }
  if (view.failures.size === 0) {
    if (status.classList.contains('error')) {
      say(status, '');
    }
    return;
  }
  const failures = [...view.failures];
  const names = failures.map(([name]) => name);
  const listed = names.length === 1 ? names[0] : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
  const messages = [...new Set(failures.map(([, failure]) => failure.message))];
  say(status, `Could not load ${listed}; the rest is shown. ${messages.join(' ')}`,
    failures.map(([name, failure]) => `${name}: ${failure.detail || failure.message}`).join('\n'), true);
}

// Notes the outcome of a load of `name`: a failure stays listed until the same load works.
async function noted(name, load) {
  try {
    await load();
    view.failures.delete(name);
  } catch (failure) {
    view.failures.set(name, failure);
  }
}

// ---- loading ------------------------------------------------------------------------------------

function showGroup() {
  for (const button of document.getElementById('groups').children) {
    button.setAttribute('aria-pressed', String(button.dataset.group.toLowerCase() === view.group.toLowerCase()));
  }
}

async function loadGroups() {
  await noted('the channel groups', async () => {
    const lineUp = await api('GET', '/api/channels');
    const names = [...new Set(lineUp.groups.map((group) => group.name))];
    const nav = document.getElementById('groups');
    nav.replaceChildren();
    for (const name of ['', ...names]) {
      const button = element('button', { type: 'button', textContent: name || 'All channels' });
      button.dataset.group = name;
      button.addEventListener('click', () => go(view.from, name));
      nav.append(button);
    }
    showGroup();
  });
  drawStatus();
  document.body.dataset.groups = 'loaded';
}

// Asks for the guide of the place shown, as wide as the page gives room for, and draws it.
async function loadGuide() {
  setLoading(true);
  view.hours = document.documentElement.clientWidth < narrowWidth ? narrowHours : hoursShown();
  const from = view.from !== null ? view.from : halfHourOf(Math.floor(Date.now() / 1000));
  const query = new URLSearchParams({ from, to: from + view.hours * hour });
  if (view.group) {
    query.set('group', view.group);
  }
  await noted('the guide', async () => {
    view.guide = await api('GET', `/api/guide?${query}`);
    refreshChosen();
    drawGuide();
    drawDetails();
  });
  if (view.failures.has('the guide')) {
    await loadAddonState();
    watchAddon();
  }
  drawStatus();
  setLoading(false);
  document.body.dataset.loaded = 'true';
}

// Asks for the timers and the recordings and draws each that came: a request that fails leaves
// the other drawn and says what is missing.
async function loadLists() {
  view.listsLoadedAt = Date.now();
  document.body.dataset.lists = 'loading';
  await Promise.all([
    noted('the timers', async () => {
      try {
        drawTimers((await api('GET', '/api/timers')).timers);
      } catch (failure) {
        drawFailedList('#timers', 6, 'The timers could not be loaded.');
        drawTimerStates([]);
        throw failure;
      }
    }),
    noted('the recordings', async () => {
      try {
        drawRecordings((await api('GET', '/api/recordings')).recordings);
      } catch (failure) {
        drawFailedList('#recordings', 5, 'The recordings could not be loaded.');
        throw failure;
      }
    }),
  ]);
  drawStatus();
  document.body.dataset.lists = 'loaded';
}

// The guide, the timers and the recordings: at the start, after a change and once a minute.
async function refresh() {
  await Promise.all([loadGuide(), loadLists()]);
}

function setUp() {
  placeFromUrl();
  document.getElementById('search').value = view.search;
  for (const button of document.querySelectorAll('#moves button[data-move]')) {
    button.addEventListener('click', () => {
      const move = Number(button.dataset.move);
      const from = view.guide ? shownWindow().from : null;
      go(move === 0 || from === null ? null : from + move);
    });
  }
  // Tonight as pvrhost has it, where its guide says; else from 18:00 today.
  document.getElementById('tonight').addEventListener('click', () => {
    const tonight = view.guide && view.guide.tonight;
    go(tonight ? seconds(tonight.from) : atHourOf(Math.floor(Date.now() / 1000), tonightHour));
  });
  document.getElementById('day').addEventListener('change', (event) => {
    const [year, month, date] = event.target.value.split('-').map(Number);
    if (!year) {
      return;
    }
    // The same time of day on the day picked.
    const from = view.guide ? new Date(shownWindow().from * 1000) : new Date();
    const picked = new Date(year, month - 1, date, from.getHours(), from.getMinutes());
    go(picked.getTime() / 1000);
  });
  document.getElementById('search-form').addEventListener('submit', (event) => {
    event.preventDefault();
    view.search = document.getElementById('search').value.trim();
    keepPlace();
    search(view.search);
  });
  document.getElementById('search-close').addEventListener('click', () => {
    document.getElementById('search-results').hidden = true;
    view.search = '';
    keepPlace();
    document.getElementById('search').focus();
  });
  document.getElementById('record').addEventListener('click', () => {
    record(view.chosen.channel, view.chosen.programme);
  });
  document.getElementById('cancel').addEventListener('click', () => {
    stopRecording(document.getElementById('result'), view.chosen.programme.timer);
  });
  document.getElementById('delete').addEventListener('click', () => {
    deleteTimer(document.getElementById('result'), view.chosen.programme.timer);
  });
  document.getElementById('close').addEventListener('click', closeDetails);
  document.getElementById('rows').addEventListener('keydown', gridKey);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && view.chosen && !document.getElementById('confirm').open) {
      event.preventDefault();
      closeDetails();
    }
  });
  document.getElementById('lists-refresh').addEventListener('click', loadLists);
  window.addEventListener('popstate', () => {
    placeFromUrl();
    document.getElementById('search').value = view.search;
    showGroup();
    loadGuide();
    if (view.search) {
      search(view.search);
    } else {
      document.getElementById('search-results').hidden = true;
    }
  });
  // A new width can hold more or fewer hours.
  let resized = null;
  window.addEventListener('resize', () => {
    clearTimeout(resized);
    resized = setTimeout(() => {
      const hours = document.documentElement.clientWidth < narrowWidth ? narrowHours : hoursShown();
      if (view.guide && hours !== view.hours) {
        loadGuide();
      }
    }, 150);
  });
  loadGroups();
  refresh();
  if (view.search) {
    search(view.search);
  }
  // The current time moves on, and recordings start and end: the page follows every minute.
  setInterval(() => {
    loadGuide();
    if (Date.now() - view.listsLoadedAt >= listsInterval - 1000) {
      loadLists();
    }
  }, listsInterval);
}

setUp();
