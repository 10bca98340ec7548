// pvrhost's JSON API: each path is written here once, and every request goes through `request`.

// A failed request: `message` is the API's words for people, `detail` its technical text (what
// the add-on answered and what the server replied), when it gave one, and `serverReply` the
// server's own reply to the add-on.
class ApiError extends Error {
  constructor(message, detail, status, serverReply) {
    super(message);
    this.detail = detail || '';
    this.status = status || 0;
    this.serverReply = serverReply || '';
  }
}

const paths = {
  status: '/api/status',
  retry: '/api/retry',
  channels: '/api/channels',
  guide: '/api/guide',
  search: '/api/search',
  timers: '/api/timers',
  recordings: '/api/recordings',
};

function timerPath(recordId) {
  return `${paths.timers}/${encodeURIComponent(recordId)}`;
}

function withQuery(path, parameters) {
  const query = new URLSearchParams(parameters).toString();
  return query ? `${path}?${query}` : path;
}

// The error object of the API: {"error": {"message", "detail", "code"}}; the detail is absent
// where there is nothing more to say.
function apiError(json, status, method, path) {
  const error = (json && json.error) || {};
  const message = error.message || `pvrhost answered HTTP status ${status} to ${method} ${path}`;
  return new ApiError(message, error.detail, status, error.serverReply);
}

// Answers the JSON of a request, or throws an ApiError carrying the API's error text.
async function request(method, path, body) {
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

// A group of '' is every channel: the parameter is left out.
function groupOnly(group) {
  return group ? { group } : {};
}

export const api = {
  status: () => request('GET', paths.status),
  retry: () => request('POST', paths.retry, {}),
  channels: () => request('GET', paths.channels),
  guide: (from, to, group) => request('GET', withQuery(paths.guide, { from, to, ...groupOnly(group) })),
  search: (text, group) => request('GET', withQuery(paths.search, { text, ...groupOnly(group) })),
  // `fresh`: pvrhost asks the server again rather than answer what it holds.
  timers: (fresh) => request('GET', withQuery(paths.timers, fresh ? { fresh: 1 } : {})),
  recordings: (fresh) => request('GET', withQuery(paths.recordings, fresh ? { fresh: 1 } : {})),
  addTimer: (channelUid, at) => request('POST', paths.timers, { channelUid, at }),
  cancelTimer: (recordId) => request('POST', `${timerPath(recordId)}/cancel`, {}),
  deleteTimer: (recordId) => request('DELETE', timerPath(recordId)),
};
