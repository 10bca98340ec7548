// The page's elements, each looked up once as the page starts, and the few ways the page builds
// and speaks.

const byId = (id) => document.getElementById(id);

export const page = {
  root: document.documentElement,
  body: document.body,
  moves: [...document.querySelectorAll('#moves button[data-move]')],
  skipGuide: byId('skip-guide'),
  tonight: byId('tonight'),
  day: byId('day'),
  window: byId('window'),
  zone: byId('zone'),
  searchForm: byId('search-form'),
  search: byId('search'),
  groups: byId('groups'),
  status: byId('status'),
  span: byId('span'),
  searchResults: byId('search-results'),
  searchHeading: byId('search-heading'),
  searchList: document.querySelector('#search-results ul'),
  searchClose: byId('search-close'),
  searchAll: byId('search-all'),
  guide: byId('guide'),
  hours: document.querySelector('#hours .track'),
  rows: byId('rows'),
  nowNext: byId('now-next'),
  nowNextList: document.querySelector('#now-next ul'),
  details: byId('details'),
  close: byId('close'),
  detailsTitle: byId('details-title'),
  detailsEpisode: byId('details-episode'),
  detailsTime: byId('details-time'),
  detailsChannel: byId('details-channel'),
  detailsCategory: byId('details-category'),
  detailsIcon: byId('details-icon'),
  detailsDescription: byId('details-description'),
  detailsTimer: byId('details-timer'),
  record: byId('record'),
  cancel: byId('cancel'),
  delete: byId('delete'),
  detailsPlay: byId('details-play'),
  result: byId('result'),
  legend: byId('legend'),
  timersResult: byId('timers-result'),
  timers: byId('timers'),
  timersBody: document.querySelector('#timers tbody'),
  timerStates: byId('timer-states'),
  listsRefresh: byId('lists-refresh'),
  recordings: byId('recordings'),
  recordingsBody: document.querySelector('#recordings tbody'),
  confirm: byId('confirm'),
  confirmText: byId('confirm-text'),
  confirmKeep: byId('confirm-keep'),
  confirmAct: byId('confirm-delete'),
};

const hourWidth = 240; // the least width of an hour of the grid, in CSS pixels
const fewestHours = 2;
const mostHours = 8;
const narrowWidth = 600; // below it the page lists what is on now and next instead of the grid
const narrowHours = 12; // the narrow page's list needs the programme after the one on now

// How many hours the page's width asks for: as many as give an hour room for its titles, and on a
// narrow page enough for the programme after the one on now.
export function hoursWanted() {
  const width = page.root.clientWidth;
  if (width < narrowWidth) {
    return narrowHours;
  }
  const style = getComputedStyle(page.root);
  const rem = parseFloat(style.fontSize);
  const taken = (parseFloat(style.getPropertyValue('--label-width')) +
    parseFloat(style.getPropertyValue('--panel-space')) + 2) * rem;
  const hours = Math.floor((width - taken) / hourWidth);
  return Math.max(fewestHours, Math.min(mostHours, hours));
}

export function element(tag, properties = {}, ...children) {
  const made = document.createElement(tag);
  Object.assign(made, properties);
  for (const child of children) {
    made.append(child);
  }
  return made;
}

// Whether `url` is a web address (http or https): only those become links and images, so that
// the server's data cannot put another kind of address on the page.
export function isWebUrl(url) {
  return /^https?:\/\//.test(url || '');
}

// A link that plays `url`, a stream of the server; only web addresses become links.
export function playLink(url, label, className = 'play') {
  if (!isWebUrl(url)) {
    return null;
  }
  return element('a', { className, href: url, textContent: '▶ Play', title: label, ariaLabel: label });
}

export function quoted(title) {
  return `“${title || '(no title)'}”`;
}

// Shows `words` for people in `target`, with `details` (the add-on's own text) behind a
// disclosure. A failure (`failed`: true, or {alert: true} for one the person's own action met,
// which is announced at once) stays until the person acts again or dismisses it.
export function say(target, words, details, failed) {
  target.replaceChildren();
  target.classList.toggle('error', Boolean(failed));
  if (!words) {
    return;
  }
  const said = element('span', { className: 'words', textContent: words });
  if (failed && failed.alert) {
    said.setAttribute('role', 'alert');
  }
  target.append(said);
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
export function keepFocus(target) {
  if (!document.activeElement || document.activeElement === document.body) {
    target.focus();
  }
}
