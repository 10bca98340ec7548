// The page's state, and every change to it. Everything the page shows comes from the JSON API,
// which asks the add-on; the page keeps the place it shows (the window, the group, the search and
// the opened programme, all four in its URL, so that a reload or Back shows the same place) and
// the answers it last drew. The other modules read `state` and draw when told of a change; only
// this one writes it.

import { api } from './api.js';
import { hoursWanted, page } from './dom.js';
import { programmeKey } from './programme.js';
import { halfHourOf, hour, moved, now, seconds, useZone } from './times.js';

export const listsInterval = 60 * 1000; // the timers and recordings are asked again at most this often
const statusInterval = 10 * 1000; // how often the page asks whether the add-on is there again

const model = {
  from: null, // the window's start, null: the current half hour
  group: '', // '': every channel
  search: '',
  opening: null, // the key of a programme the URL opens once its guide is there
  chosen: null, // {channel, programme} whose panel is open
  opener: null, // what opened the panel, where the focus goes back: {key, inList, inSearch}
  focusKey: null, // the grid's box last moved to
  guide: null, // the API's answer that is drawn
  fitted: 0, // the page's width the drawn guide was asked for
  loading: false,
  groupNames: null, // the line-up's groups, once loaded
  timers: null,
  recordings: null,
  listsLoading: false,
  failures: new Map(), // what the last loads could not get, by what it is
  addon: null, // {ready, lastAttempt, message, detail}
  triedAgain: null, // when the person's Try again last asked, while the add-on is still not there
  pending: new Set(), // the commands under way: "record KEY" and "timer RECORD-ID"
};

export const state = new Proxy(model, {
  set() {
    throw new TypeError('The page\'s state changes only in state.js.');
  },
});

const listeners = new Map();

// Runs `draw` after each change of the kind `change`.
export function on(change, draw) {
  listeners.set(change, [...(listeners.get(change) || []), draw]);
}

function changed(...changes) {
  for (const change of changes) {
    for (const draw of listeners.get(change) || []) {
      draw();
    }
  }
}

// Each load of a kind takes a ticket; only the load holding the newest one may land, so that a
// slow answer for a window left behind never replaces the one moved to.
const tickets = new Map();

function ticket(kind) {
  const mine = (tickets.get(kind) || 0) + 1;
  tickets.set(kind, mine);
  return () => tickets.get(kind) === mine;
}

// ---- the place, and the page's URL ---------------------------------------------------------------

export function placeFromUrl() {
  const query = new URLSearchParams(window.location.search);
  const from = Number(query.get('from'));
  model.from = query.has('from') && Number.isFinite(from) && from > 0 ? Math.floor(from) : null;
  model.group = query.get('group') || '';
  model.search = query.get('q') || '';
  model.opening = query.get('open') || null;
  if (!model.opening) {
    model.chosen = null;
  }
  changed('place', 'chosen');
}

function placeUrl() {
  const query = new URLSearchParams();
  if (model.from !== null) {
    query.set('from', model.from);
  }
  if (model.group) {
    query.set('group', model.group);
  }
  if (model.search) {
    query.set('q', model.search);
  }
  const opened = model.chosen ? programmeKey(model.chosen.channel, model.chosen.programme) : model.opening;
  if (opened) {
    query.set('open', opened);
  }
  return `${window.location.pathname}${query.toString() ? `?${query}` : ''}`;
}

// Writes the page's place into its URL: a new entry of the browser's history when `entry` is
// 'new', else in place of the entry shown.
function keepPlace(entry) {
  const url = placeUrl();
  if (url === `${window.location.pathname}${window.location.search}`) {
    return;
  }
  if (entry === 'new') {
    history.pushState(null, '', url);
  } else {
    history.replaceState(null, '', url);
  }
}

// The start of the window last asked for: a move goes on from there, so that two quick presses
// of Hour ▶ move two hours, whether or not the first answer has come. The current window goes on
// from the one drawn, not from the clock's half hour, which may have passed since it was drawn.
function askedFrom() {
  if (model.from !== null) {
    return model.from;
  }
  return model.guide ? seconds(model.guide.from) : halfHourOf(now());
}

// Goes on from the window last asked for by `move` ("1h", "-1d": see moved); "0" goes back to now.
export function move(by) {
  return go(by === '0' ? null : moved(askedFrom(), by));
}

// Goes to the window starting at `from` (null: the current one) and the group `group`. Only the
// guide is asked for: the timers and recordings do not change with the place. A move in time
// takes the place of the history's entry; another group is an entry of its own, as Back expects.
export function go(from, group = model.group) {
  const entry = group === model.group ? 'same' : 'new';
  model.from = from;
  model.group = group;
  keepPlace(entry);
  changed('place');
  return loadGuide();
}

export function setSearch(text) {
  model.search = text;
  keepPlace(text ? 'new' : 'same');
  changed('place');
}

// ---- the programme whose panel is open ------------------------------------------------------------

// Opens the panel of `programme`; `opener` ({key, inList, inGrid}) is what the focus goes back to.
export function choose(channel, programme, opener) {
  model.chosen = { channel, programme };
  model.opener = opener;
  model.opening = null;
  if (opener && opener.inGrid) {
    model.focusKey = opener.key;
  }
  keepPlace('new');
  changed('chosen');
}

// Closes the panel; answers where the focus goes back ({key, inList}), null when none was open.
export function closeChosen() {
  if (!model.chosen) {
    return null;
  }
  const back = model.opener || { key: programmeKey(model.chosen.channel, model.chosen.programme), inList: false };
  model.chosen = null;
  model.opening = null;
  keepPlace('same');
  changed('chosen');
  return back;
}

// Goes to the window starting at `from` with the panel of `programme` open: one new entry of the
// history, as opening a programme is.
export function goToProgramme(channel, programme, from, opener) {
  model.chosen = { channel, programme };
  model.opener = opener;
  model.opening = null;
  model.from = from;
  keepPlace('new');
  changed('place');
  return loadGuide();
}

export function moveFocus(key) {
  model.focusKey = key;
}

// The programme chosen, as the guide just loaded has it (with its timer as it now is); a
// programme named by the URL is opened once its guide is there.
function refreshChosen() {
  const wanted = model.opening || (model.chosen && programmeKey(model.chosen.channel, model.chosen.programme));
  if (!wanted) {
    return;
  }
  for (const row of model.guide.rows) {
    for (const candidate of row.programmes) {
      if (programmeKey(row.channel, candidate) === wanted) {
        model.chosen = { channel: row.channel, programme: candidate };
      }
    }
  }
}

// ---- loading ------------------------------------------------------------------------------------

// Notes the outcome of a load of `name`: a failure stays listed until the same load works.
async function noted(name, load) {
  try {
    await load();
    model.failures.delete(name);
  } catch (failure) {
    model.failures.set(name, failure);
  }
}

// Asks for the guide of the place shown, as wide as the page gives room for.
export async function loadGuide() {
  const newest = ticket('guide');
  model.loading = true;
  changed('loading');
  const hours = hoursWanted();
  const width = page.root.clientWidth;
  const from = askedFrom();
  let guide = null;
  let failure = null;
  try {
    guide = await api.guide(from, from + hours * hour, model.group);
  } catch (caught) {
    failure = caught;
  }
  if (!newest()) {
    return;
  }
  if (failure) {
    model.failures.set('the guide', failure);
    await loadAddonState(api.status);
    if (!newest()) {
      return;
    }
  }
  const drawn = failure ? [] : land(guide, width);
  model.loading = false;
  changed(...drawn, 'status', 'loading');
}

// What a guide holds apart from its moment: when only the moment moved on, the page moves its now
// line and leaves the grid as it is.
function guideBeyondNow(guide) {
  return guide && JSON.stringify({ ...guide, now: null, nowLocal: null });
}

// Takes `guide`, asked for at the page's width `width`; answers the changes to draw.
function land(guide, width) {
  model.failures.delete('the guide');
  const nowOnly = guideBeyondNow(guide) === guideBeyondNow(model.guide);
  model.guide = guide;
  useZone(guide.zone);
  model.fitted = width;
  if (nowOnly) {
    return ['now'];
  }
  refreshChosen();
  return ['guide', 'chosen'];
}

// A new width can hold more or fewer hours; the same hours are the guide drawn.
export function fitWidth() {
  if (!model.guide) {
    return;
  }
  const hours = (seconds(model.guide.to) - seconds(model.guide.from)) / hour;
  if (hours !== hoursWanted()) {
    loadGuide();
  } else {
    model.fitted = page.root.clientWidth;
    changed('fitted');
  }
}

let listsLoadedAt = 0;

// Asks for the timers and the recordings, of the server itself when `fresh`: a request that fails
// leaves the other and says what is missing.
export async function loadLists(fresh = false) {
  const newest = ticket('lists');
  listsLoadedAt = Date.now();
  model.listsLoading = true;
  changed('lists-loading');
  const [timers, recordings] = await Promise.allSettled([api.timers(fresh), api.recordings(fresh)]);
  if (!newest()) {
    return;
  }
  // A list that could not be had is null, and its failure is noted.
  const land = (name, settled) => {
    if (settled.status === 'fulfilled') {
      model.failures.delete(name);
      return settled.value;
    }
    model.failures.set(name, settled.reason);
    return null;
  };
  model.timers = land('the timers', timers)?.timers || null;
  model.recordings = land('the recordings', recordings)?.recordings || null;
  model.listsLoading = false;
  changed('timers', 'recordings', 'status', 'lists-loading');
}

export async function loadGroups() {
  await noted('the channel groups', async () => {
    const lineUp = await api.channels();
    model.groupNames = [...new Set(lineUp.groups.map((group) => group.name))];
  });
  changed('groups', 'status');
}

// The guide, the timers and the recordings: at the start and after a change.
export async function refresh() {
  await Promise.all([loadGuide(), loadLists()]);
}

// Once a minute: the current time moves on, and recordings start and end.
export function follow() {
  loadGuide();
  if (Date.now() - listsLoadedAt >= listsInterval - 1000) {
    loadLists();
  }
}

// ---- the add-on's state ---------------------------------------------------------------------

// Asks whether pvrhost has its add-on (`ask`: the status, or a retry); a failed request is an
// add-on that is not ready.
async function loadAddonState(ask) {
  try {
    model.addon = (await ask()).addon;
  } catch (failure) {
    model.addon = { ready: false, message: failure.message, detail: failure.detail };
  }
  watchAddon();
}

// Once the add-on is there again, everything is asked for anew.
async function recovered() {
  model.failures.clear();
  await Promise.all([loadGroups(), refresh()]);
}

export async function tryAgain() {
  await loadAddonState(api.retry);
  model.triedAgain = model.addon.ready ? null : now();
  if (model.addon.ready) {
    await recovered();
  } else {
    changed('status');
  }
}

// While the add-on is not there, pvrhost tries to create it again every 10 s on a request: the
// page asks so often, and shows everything once it is there.
let statusTimer = null;

function watchAddon() {
  clearTimeout(statusTimer);
  if (model.addon.ready) {
    return;
  }
  statusTimer = setTimeout(async () => {
    await loadAddonState(api.status);
    if (model.addon.ready) {
      await recovered();
    } else {
      changed('status');
    }
  }, statusInterval);
}

// ---- the timers ---------------------------------------------------------------------------------

// Carries out `request` on the add-on, noted as `pending` while it is under way, and asks for what
// it changed (of the server itself when `fresh`); answers {answer} or {failure}.
async function act(pending, request, fresh = false) {
  model.pending.add(pending);
  changed('pending');
  let outcome;
  try {
    outcome = { answer: await request() };
  } catch (failure) {
    outcome = { failure };
  }
  await Promise.all([loadGuide(), loadLists(fresh || Boolean(outcome.failure))]);
  model.pending.delete(pending);
  changed('pending');
  return outcome;
}

export function isPending(what) {
  return model.pending.has(what);
}

export const recordPending = (channel, programme) => `record ${programmeKey(channel, programme)}`;
export const timerPending = (timer) => `timer ${timer.recordId}`;

export const timers = {
  record: (channel, programme) => act(recordPending(channel, programme),
    () => api.addTimer(channel.uniqueId, seconds(programme.start))),
  stop: (timer) => act(timerPending(timer), () => api.cancelTimer(timer.recordId)),
  delete: (timer) => act(timerPending(timer), () => api.deleteTimer(timer.recordId)),
};
