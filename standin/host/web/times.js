// Times as the page shows them: in pvrhost's zone, the one the add-on and the server read local
// times in, whatever the browser's is. The API gives ISO 8601 texts; the page works in seconds.

export const hour = 3600;
const day = 24 * hour;

// pvrhost's zone as its guide gives it: [{from, seconds, name}] in time order. Until a guide has
// come the browser's own zone stands in.
let offsets = null;

export function useZone(zone) {
  offsets = zone.offsets.map((offset) => ({ from: seconds(offset.from), seconds: offset.seconds, name: offset.name }));
}

function zoneAt(time) {
  if (!offsets) {
    const date = new Date(time * 1000);
    return { seconds: -date.getTimezoneOffset() * 60, name: '' };
  }
  let taken = offsets[0];
  for (const offset of offsets) {
    if (offset.from <= time) {
      taken = offset;
    }
  }
  return taken;
}

// The zone's name at `time`, with its offset from UTC: "CET (UTC+01:00)".
export function zoneName(time) {
  const { seconds: offset, name } = zoneAt(time);
  const size = Math.abs(offset);
  const utc = `UTC${offset < 0 ? '−' : '+'}${pad(Math.floor(size / 3600))}:${pad(Math.floor(size % 3600 / 60))}`;
  if (!name || /^[+-]/.test(name) || (offset === 0 && /^(UTC|GMT)$/.test(name))) {
    return utc === 'UTC+00:00' ? 'UTC' : utc;
  }
  return `${name} (${utc})`;
}

function pad(number) {
  return String(number).padStart(2, '0');
}

// The wall clock at `time` in pvrhost's zone, read with the getUTC… methods.
function wall(time) {
  return new Date((time + zoneAt(time).seconds) * 1000);
}

// The moment the wall clock of pvrhost's zone shows the given fields (month from 0; fields past
// their range carry over, as Date.UTC has them). In a repeated hour it is the first pass; in a
// skipped one, the clock time read with the offset before the change.
function fromWall(year, month, date, hours, minutes) {
  const shown = Date.UTC(year, month, date, hours, minutes) / 1000;
  const before = zoneAt(shown - day).seconds;
  const candidates = [before, zoneAt(shown).seconds, zoneAt(shown + day).seconds]
    .map((offset) => shown - offset)
    .filter((time) => time + zoneAt(time).seconds === shown);
  return candidates.length ? Math.min(...candidates) : shown - before;
}

export function seconds(text) {
  return Math.floor(Date.parse(text) / 1000);
}

// "20:00", or with `withSeconds` "20:00:15".
export function clock(time, withSeconds = false) {
  const date = wall(time);
  return `${pad(date.getUTCHours())}:${pad(date.getUTCMinutes())}${withSeconds ? `:${pad(date.getUTCSeconds())}` : ''}`;
}

export function dayName(time) {
  return wall(time).toLocaleDateString([], { weekday: 'short', day: 'numeric', month: 'short', timeZone: 'UTC' });
}

export function dayAndClock(time) {
  return `${dayName(time)} ${clock(time)}`;
}

export function span(start, end) {
  return `${dayName(start)} ${clock(start)}–${clock(end)} (${Math.round((end - start) / 60)} min)`;
}

// `hours`:`minutes` of the day that holds `time`, `days` days on.
function atClockOf(time, hours, minutes = 0, days = 0) {
  const date = wall(time);
  return fromWall(date.getUTCFullYear(), date.getUTCMonth(), date.getUTCDate() + days, hours, minutes);
}

// The same clock time `days` calendar days on from `time`.
function daysOn(time, days) {
  const date = wall(time);
  return atClockOf(time, date.getUTCHours(), date.getUTCMinutes(), days);
}

// The start of the half hour that holds `time`, where the grid of now begins.
export function halfHourOf(time) {
  const date = wall(time);
  return atClockOf(time, date.getUTCHours(), date.getUTCMinutes() < 30 ? 0 : 30);
}

// The start of the hour that holds `time`.
export function hourOf(time) {
  return atClockOf(time, wall(time).getUTCHours());
}

// The first whole hour at or after `time`.
export function hoursFrom(time) {
  const start = hourOf(time);
  return start < time ? start + hour : start;
}

// `time` moved by `move`: "1h" an hour later, "-1d" the same clock time a calendar day earlier.
export function moved(time, move) {
  const [, count, unit] = /^(-?\d+)([hd])$/.exec(move);
  return unit === 'h' ? time + Number(count) * hour : daysOn(time, Number(count));
}

export function dateText(time) {
  const date = wall(time);
  return `${date.getUTCFullYear()}-${pad(date.getUTCMonth() + 1)}-${pad(date.getUTCDate())}`;
}

// The same time of day as `time` on the day `text` ("2027-01-04") names; null for no day.
export function onDay(text, time) {
  const [year, month, date] = text.split('-').map(Number);
  if (!year) {
    return null;
  }
  const from = wall(time);
  return fromWall(year, month - 1, date, from.getUTCHours(), from.getUTCMinutes());
}

export function now() {
  return Math.floor(Date.now() / 1000);
}
