// The guide page of pvrhost serve. Everything it shows comes from the JSON API, which asks the
// add-on; the page keeps only the window it shows, the group filter and the chosen programme. The
// window and the group stand in the page's URL, so that a reload or Back shows the same place.
'use strict';

const hour = 3600;
const day = 24 * hour;
const windowLength = 3 * hour;
const tonightHour = 20;
const searchResultsShown = 40;
const view = { from: null, group: '', guide: null, chosen: null };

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

function element(tag, properties = {}, ...children) {
  const made = document.createElement(tag);
  Object.assign(made, properties);
  for (const child of children) {
    made.append(child);
  }
  return made;
}

// A failed request: `message` is the API's own text, `serverReply` what the server answered the
// add-on's command, when the API passed it on.
class ApiError extends Error {
  constructor(message, serverReply) {
    super(message);
    this.serverReply = serverReply || '';
  }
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
    throw new ApiError(`pvrhost serve did not answer ${method} ${path} (${failure.message})`);
  }
  let json = null;
  try {
    json = await response.json();
  } catch (ignored) {
    // The error below names the status.
  }
  if (!response.ok) {
    // pvrhost's error object: {"schema": 1, "error": {"message": ..., "code": ...}}.
    const error = (json && json.error) || {};
    throw new ApiError(error.message || `HTTP status ${response.status} for ${method} ${path}`,
      error.serverReply || (json && json.serverReply));
  }
  return json;
}

// Shows `words` for people in `target`, with `details` (the add-on's own text) a click away.
function say(target, words, details, failed) {
  target.replaceChildren();
  target.classList.toggle('error', Boolean(failed));
  if (!words) {
    return;
  }
  target.append(element('span', { className: 'words', textContent: words }));
  if (details) {
    target.append(element('details', {},
      element('summary', { textContent: 'Details' }),
      element('pre', { textContent: details.trim() })));
  }
}

function setLoading(loading) {
  document.body.dataset.loading = String(loading);
  document.getElementById('guide').setAttribute('aria-busy', String(loading));
}

// ---- the place in the guide, and the page's URL ------------------------------------------------

function placeFromUrl() {
  const query = new URLSearchParams(window.location.search);
  const from = Number(query.get('from'));
  view.from = query.has('from') && Number.isFinite(from) && from > 0 ? Math.floor(from) : null;
  view.group = query.get('group') || '';
}

// Goes to the window starting at `from` (null: the current one) and the group `group`; a new
// place becomes a new entry of the browser's history.
function go(from, group = view.group) {
  view.from = from;
  view.group = group;
  const query = new URLSearchParams();
  if (from !== null) {
    query.set('from', from);
  }
  if (group) {
    query.set('group', group);
  }
  const url = `${window.location.pathname}${query.toString() ? `?${query}` : ''}`;
  if (url !== `${window.location.pathname}${window.location.search}`) {
    history.pushState(null, '', url);
  }
  showGroup();
  return refresh();
}

// ---- the grid ----------------------------------------------------------------------------------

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
    title: channel.name,
  });
  const path = channel.iconPath || '';
  if (!/^https?:\/\//.test(path)) {
    return initials;
  }
  const image = element('img', { className: 'logo', alt: '', src: path });
  image.addEventListener('error', () => image.replaceWith(initials));
  return image;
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
  const box = element('button', { type: 'button', className: 'programme' });
  box.dataset.broadcastId = programme.broadcastId;
  box.dataset.start = start;
  box.dataset.end = end;
  box.title = `${clock(start)}–${clock(end)} ${programme.title || ''}`;
  if (start <= now && now < end) {
    box.classList.add('on-now');
  }
  if (programme.timer) {
    const recording = programme.timer.stateName === 'recording';
    box.classList.add(recording ? 'timer-recording' : 'timer-scheduled');
    box.dataset.recordId = programme.timer.recordId;
    box.append(element('span', { className: 'mark', textContent: recording ? '●' : '○' }));
  }
  box.append(element('span', { className: 'time', textContent: clock(start) }));
  box.append(element('span', { className: 'title', textContent: programme.title || '(no title)' }));
  box.classList.toggle('selected', isChosen(channel, programme));
  box.addEventListener('click', () => choose(channel, programme));
  place(box, start, end);
  return box;
}

function drawGuide() {
  const guide = view.guide;
  const shown = shownWindow();
  const now = seconds(guide.now);
  document.getElementById('window').textContent =
    `${dayName(shown.from)} ${clock(shown.from)} – ${dayName(shown.to) === dayName(shown.from) ? '' : dayName(shown.to) + ' '}${clock(shown.to)}`;
  const picker = document.getElementById('day');
  const first = new Date(shown.from * 1000);
  picker.value = `${first.getFullYear()}-${String(first.getMonth() + 1).padStart(2, '0')}-${String(first.getDate()).padStart(2, '0')}`;
  drawHours(now);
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
    const line = element('div', { className: 'row' },
      element('div', { className: 'channel' },
        logo(channel),
        element('span', { className: 'number', textContent: channel.number }),
        element('span', { className: 'name', textContent: channel.name, title: channel.name })),
      track);
    line.dataset.channelUid = channel.uniqueId;
    rows.append(line);
  }
  if (guide.rows.length === 0) {
    rows.append(element('p', { className: 'empty', textContent: 'No channels in this group.' }));
  }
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

// ---- the programme's panel ----------------------------------------------------------------------

function choose(channel, programme) {
  view.chosen = { channel, programme };
  say(document.getElementById('result'), '');
  drawDetails();
  markChosen();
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
  icon.hidden = !/^https?:\/\//.test(iconPath);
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
}

// The programme chosen, as the guide just loaded has it (with its timer as it now is).
function refreshChosen() {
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
// when it did not, with the server's reason where it gave one and the add-on's answer a click
// away.
async function act(target, action, done, failed) {
  say(target, 'Working…');
  try {
    const answer = await action();
    say(target, done, answer.message);
  } catch (failure) {
    const reason = failure.serverReply ? ` The server said: “${failure.serverReply.trim()}”` : '';
    say(target, `${failed}.${reason}`, failure.message, true);
  }
  await refresh();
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

function stopRecording(target, timer) {
  act(target, () => api('POST', `/api/timers/${encodeURIComponent(timer.recordId)}/cancel`, {}),
    `The recording of ${quoted(timer.title)} is stopped.`,
    `The recording of ${quoted(timer.title)} could not be stopped`);
}

// Deletes `timer` once the person has confirmed it.
function deleteTimer(target, timer) {
  const dialog = document.getElementById('confirm');
  const start = seconds(timer.start);
  document.getElementById('confirm-text').textContent =
    `Delete the timer for ${quoted(timer.title)} (${dayName(start)} ${clock(start)})? It will not be recorded.`;
  dialog.returnValue = '';
  dialog.addEventListener('close', () => {
    if (dialog.returnValue === 'delete') {
      act(target, () => api('DELETE', `/api/timers/${encodeURIComponent(timer.recordId)}`),
        `The timer for ${quoted(timer.title)} is deleted.`,
        `The timer for ${quoted(timer.title)} could not be deleted`);
    }
  }, { once: true });
  dialog.showModal();
  document.getElementById('confirm-keep').focus();
}

// ---- lists --------------------------------------------------------------------------------------

// The timers in time order, each with what can be done to it.
function drawTimers(timers) {
  const body = document.querySelector('#timers tbody');
  body.replaceChildren();
  const status = document.getElementById('status');
  const byStart = [...timers].sort((a, b) => seconds(a.start) - seconds(b.start));
  for (const timer of byStart) {
    const start = seconds(timer.start);
    const end = seconds(timer.end);
    const actions = element('td', { className: 'actions-cell' });
    if (timer.stateName === 'recording') {
      actions.append(element('button', {
        type: 'button', textContent: 'Stop', title: 'Stop this recording',
        onclick: () => stopRecording(status, timer),
      }));
    }
    actions.append(element('button', {
      type: 'button', textContent: 'Delete', title: 'Delete this timer',
      onclick: () => deleteTimer(status, timer),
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

function drawRecordings(recordings) {
  const body = document.querySelector('#recordings tbody');
  body.replaceChildren();
  for (const recording of recordings) {
    const start = seconds(recording.start);
    body.append(element('tr', {},
      element('td', { className: 'when', textContent: `${dayName(start)} ${clock(start)}` }),
      element('td', { className: 'when', textContent: `${Math.round(recording.durationSeconds / 60)} min` }),
      element('td', { className: 'title', textContent: recording.title }),
      element('td', { textContent: recording.channelName })));
  }
  if (recordings.length === 0) {
    body.append(element('tr', {}, element('td', { colSpan: 4, className: 'empty', textContent: 'No recordings.' })));
  }
}

// A table whose request failed says so in its place.
function drawFailedList(selector, columns, words) {
  const body = document.querySelector(`${selector} tbody`);
  body.replaceChildren(element('tr', {}, element('td', { colSpan: columns, className: 'empty error', textContent: words })));
}

// ---- search -------------------------------------------------------------------------------------

function matches(programme, words) {
  const text = [programme.title, programme.episodeName, programme.plotOutline, programme.plot]
    .filter(Boolean).join(' ').toLowerCase();
  return words.every((word) => text.includes(word));
}

// Searches the titles and descriptions of the programmes on now and to come, up to a week ahead.
async function search(text) {
  const words = text.toLowerCase().split(/\s+/).filter(Boolean);
  const section = document.getElementById('search-results');
  const list = section.querySelector('ul');
  const heading = document.getElementById('search-heading');
  if (words.length === 0) {
    section.hidden = true;
    return;
  }
  section.hidden = false;
  heading.textContent = `Searching for “${text}”…`;
  list.replaceChildren();
  const now = Math.floor(Date.now() / 1000);
  const query = new URLSearchParams({ from: now, to: now + 7 * day - hour });
  if (view.group) {
    query.set('group', view.group);
  }
  let guide;
  try {
    guide = await api('GET', `/api/guide?${query}`);
  } catch (failure) {
    say(heading, 'The search could not be made.', failure.message, true);
    return;
  }
  const found = [];
  for (const row of guide.rows) {
    for (const programme of row.programmes) {
      if (matches(programme, words)) {
        found.push({ channel: row.channel, programme });
      }
    }
  }
  found.sort((a, b) => seconds(a.programme.start) - seconds(b.programme.start));
  heading.textContent = found.length === 0 ? `Nothing on now or to come matches “${text}”.`
    : `${found.length} programme${found.length === 1 ? '' : 's'} on now or to come match${found.length === 1 ? 'es' : ''} “${text}”${found.length > searchResultsShown ? `; the first ${searchResultsShown}` : ''}:`;
  for (const { channel, programme } of found.slice(0, searchResultsShown)) {
    const start = seconds(programme.start);
    const item = element('button', { type: 'button', className: 'found' },
      element('span', { className: 'when', textContent: `${dayName(start)} ${clock(start)}` }),
      element('span', { className: 'channel-name', textContent: channel.name }),
      element('span', { className: 'title', textContent: programme.title || '(no title)' }));
    item.dataset.channelUid = channel.uniqueId;
    item.dataset.start = start;
    item.addEventListener('click', async () => {
      view.chosen = { channel, programme };
      await go(atHourOf(start, new Date(start * 1000).getHours()));
      document.querySelector('#rows .programme.selected')?.scrollIntoView({ block: 'nearest' });
    });
    list.append(element('li', {}, item));
  }
}

// ---- loading ------------------------------------------------------------------------------------

function showGroup() {
  for (const button of document.getElementById('groups').children) {
    button.setAttribute('aria-pressed', String(button.dataset.group === view.group));
  }
}

async function loadGroups() {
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
}

// Asks for the guide, the timers and the recordings, and draws each that came: a request that
// fails leaves the others drawn and says what is missing.
async function refresh() {
  setLoading(true);
  const status = document.getElementById('status');
  const query = new URLSearchParams();
  if (view.from !== null) {
    query.set('from', view.from);
    query.set('to', view.from + windowLength);
  }
  if (view.group) {
    query.set('group', view.group);
  }
  const [guide, timers, recordings] = await Promise.allSettled([
    api('GET', `/api/guide?${query}`),
    api('GET', '/api/timers'),
    api('GET', '/api/recordings'),
  ]);
  const failures = [];
  if (guide.status === 'fulfilled') {
    view.guide = guide.value;
    refreshChosen();
    drawGuide();
    drawDetails();
  } else {
    failures.push(['the guide', guide.reason]);
  }
  if (timers.status === 'fulfilled') {
    drawTimers(timers.value.timers);
  } else {
    failures.push(['the timers', timers.reason]);
    drawFailedList('#timers', 6, 'The timers could not be loaded.');
    drawTimerStates([]);
  }
  if (recordings.status === 'fulfilled') {
    drawRecordings(recordings.value.recordings);
  } else {
    failures.push(['the recordings', recordings.reason]);
    drawFailedList('#recordings', 4, 'The recordings could not be loaded.');
  }
  if (failures.length > 0) {
    const names = failures.map(([name]) => name);
    const listed = names.length === 1 ? names[0] : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
    say(status, `Could not load ${listed}; the rest is shown. Try again in a moment.`,
      failures.map(([name, failure]) => `${name}: ${failure.message}`).join('\n'), true);
  } else if (status.classList.contains('error')) {
    say(status, '');
  }
  setLoading(false);
  document.body.dataset.loaded = 'true';
}

function setUp() {
  placeFromUrl();
  for (const button of document.querySelectorAll('#moves button[data-move]')) {
    button.addEventListener('click', () => {
      const move = Number(button.dataset.move);
      const from = view.guide ? shownWindow().from : null;
      go(move === 0 || from === null ? null : from + move);
    });
  }
  document.getElementById('tonight').addEventListener('click', () => {
    go(atHourOf(Math.floor(Date.now() / 1000), tonightHour));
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
    search(document.getElementById('search').value);
  });
  document.getElementById('search-close').addEventListener('click', () => {
    document.getElementById('search-results').hidden = true;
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
  document.getElementById('close').addEventListener('click', () => {
    view.chosen = null;
    drawDetails();
    markChosen();
  });
  window.addEventListener('popstate', () => {
    placeFromUrl();
    showGroup();
    refresh();
  });
  loadGroups().catch((failure) => say(document.getElementById('status'),
    'The channel groups could not be loaded.', failure.message, true));
  refresh();
  // The current time moves on, and recordings start and end: the page follows every minute.
  setInterval(refresh, 60 * 1000);
}

setUp();
