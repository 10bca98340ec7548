// Times as the page shows them. The API gives ISO 8601 texts; the page works in seconds.

export const hour = 3600;
export const day = 24 * hour;

export function seconds(text) {
  return Math.floor(Date.parse(text) / 1000);
}

export function clock(time) {
  return new Date(time * 1000).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit', hour12: false });
}

export function dayName(time) {
  return new Date(time * 1000).toLocaleDateString([], { weekday: 'short', day: 'numeric', month: 'short' });
}

export function dayAndClock(time) {
  return `${dayName(time)} ${clock(time)}`;
}

export function span(start, end) {
  return `${dayName(start)} ${clock(start)}–${clock(end)} (${Math.round((end - start) / 60)} min)`;
}

// The local time `hours`:00 of the day that holds `time`.
export function atHourOf(time, hours) {
  const date = new Date(time * 1000);
  date.setHours(hours, 0, 0, 0);
  return date.getTime() / 1000;
}

// The start of the half hour that holds `time`, where the grid of now begins.
export function halfHourOf(time) {
  const date = new Date(time * 1000);
  date.setMinutes(date.getMinutes() < 30 ? 0 : 30, 0, 0);
  return date.getTime() / 1000;
}

// The first whole hour at or after `time`.
export function hoursFrom(time) {
  const first = new Date(time * 1000);
  first.setMinutes(0, 0, 0);
  const start = first.getTime() / 1000;
  return start < time ? start + hour : start;
}

export function dateText(time) {
  const date = new Date(time * 1000);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
}

// The same time of day as `time` on the day `text` ("2027-01-04") names; null for no day.
export function onDay(text, time) {
  const [year, month, date] = text.split('-').map(Number);
  if (!year) {
    return null;
  }
  const from = new Date(time * 1000);
  return new Date(year, month - 1, date, from.getHours(), from.getMinutes()).getTime() / 1000;
}

export function now() {
  return Math.floor(Date.now() / 1000);
}
