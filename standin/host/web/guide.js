// The guide page of pvrhost serve. Everything it shows comes from the JSON API, which asks the
// add-on; the page keeps only the window it shows, the group filter and the chosen programme.
'use strict';

const hour = 3600;
const view = { from: null, to: null, group: '', guide: null, chosen: null };

// Times come as seconds since the epoch or as ISO 8601 texts; the page works in seconds.
function seconds(value) {
  return typeof value === 'number' ? value : Math.floor(Date.parse(value) / 1000);
}

function clock(time) {
  return new Date(time * 1000).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', hour12: false });
}

function day(time) {
  return new Date(time * 1000).toLocaleDateString([], { weekday: 'short', day: 'numeric', month: 'short' });
}

function span(start, end) {
  return `${day(start)} ${clock(start)}–${clock(end)} (${Math.round((end - start) / 60)} min)`;
}

function element(tag, properties = {}, ...children) {
  const made = document.createElement(tag);
  Object.assign(made, properties);
  for (const child of children) {
    made.append(child);
  }
  return made;
}

// Answers the JSON of a request, or throws an Error carrying the API's error text.
async function api(method, path, body) {
  const options = { method, headers: {} };
  if (body !== undefined) {
    options.headers['Content-Type'] = 'application/json';
    options.body = JSON.stringify(body);
  }
  const response = await fetch(path, options);
  let json = null;
  try {
    json = await response.json();
  } catch (ignored) {
    // The error below names the status.
  }
  if (!response.ok) {
    // pvrhost's error object: {"schema": 1, "error": {"message": ..., "code": ...}}.
    throw new Error(json && json.error && json.error.message ? json.error.message : `HTTP status ${response.status}`);
  }
  return json;
}

function say(target, text, failed) {
  target.textContent = text;
  target.classList.toggle('error', Boolean(failed));
}

// ---- the grid ----------------------------------------------------------------------------------

// A length of `length` seconds as a share of the shown window, in CSS percent.
function share(length) {
  return `${(length / (view.to - view.from)) * 100}%`;
}

function place(box, start, end) {
  const from = Math.max(start, view.from);
  const to = Math.min(end, view.to);
  box.style.left = share(from - view.from);
  box.style.width = share(to - from);
}

function nowMark(now, label) {
  const mark = element('div', { className: 'now-mark' });
  mark.style.left = share(now - view.from);
  if (label) {
    mark.dataset.label = label;
    // The label stands on the side of the line that has room for it.
    mark.classList.toggle('label-after', now - view.from < (view.to - view.from) / 2);
  }
  return mark;
}

function drawHours(now) {
  const track = document.querySelector('#hours .track');
  track.replaceChildren();
  const first = new Date(view.from * 1000);
  first.setMinutes(0, 0, 0);
  for (let time = first.getTime() / 1000; time < view.to; time += hour) {
    if (time < view.from) {
      continue;
    }
    const label = element('div', { className: 'hour', textContent: clock(time) });
    label.style.left = share(time - view.from);
    track.append(label);
  }
  if (now >= view.from && now < view.to) {
    track.append(nowMark(now, `now ${clock(now)}`));
  }
}

function programmeBox(channel, programme, now) {
  const start = seconds(programme.start);
  const end = seconds(programme.end);
  const box = element('button', { type: 'button', className: 'programme' });
  box.dataset.broadcastId = programme.broadcastId;
  box.dataset.start = start;
  box.dataset.end = end;
  box.title = `${programme.title || ''}, ${clock(start)}–${clock(end)}`;
  if (start <= now && now < end) {
    box.classList.add('on-now');
  }
  if (programme.timer) {
    const recording = programme.timer.stateName === 'recording';
    box.classList.add(recording ? 'timer-recording' : 'timer-scheduled');
    box.dataset.recordId = programme.timer.recordId;
    box.append(element('span', { className: 'mark', textContent: recording ? '●' : '○' }));
  }
  box.append(programme.title || '(no title)');
  const chosen = view.chosen;
  if (chosen && chosen.channel.uniqueId === channel.uniqueId && chosen.programme.broadcastId === programme.broadcastId) {
    box.classList.add('selected');
  }
  box.addEventListener('click', () => choose(channel, programme));
  place(box, start, end);
  return box;
}

function drawGuide() {
  const guide = view.guide;
  const now = seconds(guide.now);
  document.getElementById('window').textContent =
    `${day(view.from)} ${clock(view.from)} – ${day(view.to) === day(view.from) ? '' : day(view.to) + ' '}${clock(view.to)}`;
  drawHours(now);
  const rows = document.getElementById('rows');
  rows.replaceChildren();
  for (const row of guide.rows) {
    const channel = row.channel;
    const track = element('div', { className: 'track' });
    for (const programme of row.programmes) {
      track.append(programmeBox(channel, programme, now));
    }
    if (now >= view.from && now < view.to) {
      track.append(nowMark(now));
    }
    const line = element('div', { className: 'row' },
      element('div', { className: 'channel' },
        element('span', { className: 'number', textContent: channel.number }),
        element('span', { className: 'name', textContent: channel.name, title: channel.name })),
      track);
    line.dataset.channelUid = channel.uniqueId;
    rows.append(line);
  }
  if (guide.rows.length === 0) {
    rows.append(element('p', { className: 'empty', textContent: 'No channels.' }));
  }
}

// ---- the programme's panel ----------------------------------------------------------------------

function choose(channel, programme) {
  view.chosen = { channel, programme };
  say(document.getElementById('result'), '');
  for (const box of document.querySelectorAll('.programme.selected')) {
    box.classList.remove('selected');
  }
  drawDetails();
  drawGuide();
}

function drawDetails() {
  const panel = document.getElementById('details');
  const chosen = view.chosen;
  panel.hidden = !chosen;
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
  text('details-timer', timer ? `Timer ${timer.recordId}: ${timer.stateName}` : '');
  const record = document.getElementById('record');
  record.disabled = Boolean(timer) || end <= seconds(view.guide.now);
  document.getElementById('cancel').hidden = !(timer && timer.stateName === 'recording');
  document.getElementById('delete').hidden = !timer;
}

// The programme chosen, as the guide just loaded has it (with its timer as it now is).
function refreshChosen() {
  if (!view.chosen) {
    return;
  }
  const { channel, programme } = view.chosen;
  for (const row of view.guide.rows) {
    if (row.channel.uniqueId !== channel.uniqueId) {
      continue;
    }
    for (const candidate of row.programmes) {
      if (candidate.broadcastId === programme.broadcastId && seconds(candidate.start) === seconds(programme.start)) {
        view.chosen = { channel: row.channel, programme: candidate };
      }
    }
  }
}

// Carries out an action on the add-on and shows its result in words in `target`.
async function act(target, action) {
  say(target, 'Asking the add-on…');
  try {
    const answer = await action();
    say(target, (answer.message || 'Done.').trim());
  } catch (failure) {
    say(target, `Failed: ${failure.message}`, true);
  }
  await refresh();
}

// ---- lists --------------------------------------------------------------------------------------

function drawTimers(timers) {
  const body = document.querySelector('#timers tbody');
  body.replaceChildren();
  for (const timer of timers) {
    const start = seconds(timer.start);
    const end = seconds(timer.end);
    const actions = element('td');
    const status = document.getElementById('status');
    if (timer.stateName === 'recording') {
      actions.append(element('button', {
        type: 'button', textContent: 'Cancel',
        onclick: () => act(status, () => api('POST', `/api/timers/${encodeURIComponent(timer.recordId)}/cancel`, {})),
      }));
    }
    actions.append(element('button', {
      type: 'button', textContent: 'Delete',
      onclick: () => act(status, () => api('DELETE', `/api/timers/${encodeURIComponent(timer.recordId)}`)),
    }));
    const row = element('tr', {},
      element('td', { className: `state-${timer.stateName}`, textContent: timer.stateName }),
      element('td', { textContent: `${day(start)} ${clock(start)}–${clock(end)}` }),
      element('td', { textContent: timer.channel ? `${timer.channel.number} ${timer.channel.name}` : `id ${timer.channelUid}` }),
      element('td', { textContent: timer.title }),
      element('td', { textContent: timer.recordId }),
      actions);
    row.dataset.recordId = timer.recordId;
    body.append(row);
  }
  if (timers.length === 0) {
    body.append(element('tr', {}, element('td', { colSpan: 6, className: 'empty', textContent: 'No timers.' })));
  }
}

function drawRecordings(recordings) {
  const body = document.querySelector('#recordings tbody');
  body.replaceChildren();
  for (const recording of recordings) {
    const start = seconds(recording.start);
    body.append(element('tr', {},
      element('td', { textContent: `${day(start)} ${clock(start)}` }),
      element('td', { textContent: `${Math.round(recording.durationSeconds / 60)} min` }),
      element('td', { textContent: recording.title }),
      element('td', { textContent: recording.channelName })));
  }
  if (recordings.length === 0) {
    body.append(element('tr', {}, element('td', { colSpan: 4, className: 'empty', textContent: 'No recordings.' })));
  }
}

// ---- loading ------------------------------------------------------------------------------------

async function loadGroups() {
  const lineUp = await api('GET', '/api/channels');
  const names = [...new Set(lineUp.groups.map((group) => group.name))];
  const nav = document.getElementById('groups');
  nav.replaceChildren();
  for (const name of ['', ...names]) {
    const button = element('button', { type: 'button', textContent: name || 'All channels' });
    button.dataset.group = name;
    button.setAttribute('aria-pressed', String(name === view.group));
    button.addEventListener('click', () => {
      view.group = name;
      for (const other of nav.children) {
        other.setAttribute('aria-pressed', String(other.dataset.group === name));
      }
      refresh();
    });
    nav.append(button);
  }
}

async function refresh() {
  const status = document.getElementById('status');
  try {
    const query = new URLSearchParams();
    if (view.from !== null) {
      query.set('from', view.from);
      query.set('to', view.to);
    }
    if (view.group) {
      query.set('group', view.group);
    }
    const [guide, timers, recordings] = await Promise.all([
      api('GET', `/api/guide?${query}`),
      api('GET', '/api/timers'),
      api('GET', '/api/recordings'),
    ]);
    view.guide = guide;
    view.from = seconds(guide.from);
    view.to = seconds(guide.to);
    refreshChosen();
    drawGuide();
    drawDetails();
    drawTimers(timers.timers);
    drawRecordings(recordings.recordings);
    document.body.dataset.loaded = 'true';
  } catch (failure) {
    say(status, `Failed: ${failure.message}`, true);
  }
}

function setUp() {
  for (const button of document.querySelectorAll('#moves button')) {
    button.addEventListener('click', () => {
      const move = Number(button.dataset.move);
      if (move === 0 || view.from === null) {
        view.from = null;
        view.to = null;
      } else {
        view.from += move;
        view.to += move;
      }
      refresh();
    });
  }
  const result = document.getElementById('result');
  document.getElementById('record').addEventListener('click', () => {
    const { channel, programme } = view.chosen;
    act(result, () => api('POST', '/api/timers', { channelUid: channel.uniqueId, at: seconds(programme.start) }));
  });
  document.getElementById('cancel').addEventListener('click', () => {
    const timer = view.chosen.programme.timer;
    act(result, () => api('POST', `/api/timers/${encodeURIComponent(timer.recordId)}/cancel`, {}));
  });
  document.getElementById('delete').addEventListener('click', () => {
    const timer = view.chosen.programme.timer;
    act(result, () => api('DELETE', `/api/timers/${encodeURIComponent(timer.recordId)}`));
  });
  document.getElementById('close').addEventListener('click', () => {
    view.chosen = null;
    drawDetails();
    drawGuide();
  });
  loadGroups().catch((failure) => say(document.getElementById('status'), `Failed: ${failure.message}`, true));
  refresh();
  // The current time moves on, and recordings start and end: the page follows every minute.
  setInterval(refresh, 60 * 1000);
}

setUp();
