"""Headless Chromium driven through its DevTools protocol, over Debian's python3-websocket."""

import base64
import json
import os
import shutil
import subprocess
import time
import urllib.request

try:
    import websocket
except ImportError:  # the cases can still be listed; a run says what is missing
    websocket = None

WAIT_SECONDS = 20  # the longest any one step may take before the test gives up on it


def find_browser(given=None):
    for candidate in (given, os.environ.get("PVRHOST_TEST_BROWSER"), "chromium", "chromium-browser"):
        if candidate:
            found = shutil.which(candidate)
            if found:
                return found
    return None


def stop(process):
    if process is not None and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def start_browser(browser, profile, log_path):
    """Starts `browser` headless with its DevTools on a free port; answers the process and the
    DevTools address of its page."""
    flags = [
        "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-default-apps", "--mute-audio", f"--user-data-dir={profile}",
        "--remote-debugging-port=0", "--window-size=1400,1000",
        # Programme icons name hosts elsewhere: nothing leaves this machine.
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
    ]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    log = open(log_path, "wb")
    process = subprocess.Popen([browser, *flags, "about:blank"], stdout=log, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL)
    port_file = os.path.join(profile, "DevToolsActivePort")
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        if os.path.exists(port_file):
            lines = open(port_file).read().split()
            if len(lines) >= 2:
                targets = json.load(urllib.request.urlopen(f"http://127.0.0.1:{lines[0]}/json/list"))
                pages = [t for t in targets if t.get("type") == "page"]
                if pages:
                    return process, pages[0]["webSocketDebuggerUrl"]
        if process.poll() is not None:
            break
        time.sleep(0.1)
    stop(process)
    raise AssertionError(f"{browser} did not open its DevTools port; see {log_path}")


class DevTools:
    """A page of the browser. Requests that match a rule of `rules` (a part of the URL and what to
    do: a handler given the paused request) are intercepted once Fetch is enabled for them."""

    def __init__(self, url):
        if websocket is None:
            raise AssertionError("Python's websocket module is missing: scripts/setup.sh installs"
                                 " Debian's python3-websocket")
        # Chromium refuses a DevTools connection that names an origin it was not told of.
        self.connection = websocket.create_connection(url, timeout=WAIT_SECONDS, suppress_origin=True)
        self.last_id = 0
        self.rules = []
        self.held = []  # requests paused by a "hold" rule, until released

    def close(self):
        self.connection.close()

    def send_only(self, method, **params):
        """Sends a command whose answer nobody waits for (it is skipped when it comes)."""
        self.last_id += 1
        self.connection.send(json.dumps({"id": self.last_id, "method": method, "params": params}))

    def call(self, method, **params):
        self.last_id += 1
        wanted = self.last_id
        self.connection.send(json.dumps({"id": wanted, "method": method, "params": params}))
        while True:
            message = json.loads(self.connection.recv())
            if message.get("method") == "Fetch.requestPaused":
                self.paused(message["params"])
            elif message.get("id") == wanted:
                if "error" in message:
                    raise AssertionError(f"{method} failed: {message['error']}")
                return message["result"]

    def paused(self, request):
        for part, handle in self.rules:
            if part in request["request"]["url"]:
                handle(self, request)
                return
        self.send_only("Fetch.continueRequest", requestId=request["requestId"])

    def intercept(self, rules):
        """Intercepts the requests whose URL holds a part of `rules`: (part, handler) pairs."""
        self.rules = rules
        if rules:
            self.call("Fetch.enable", patterns=[{"urlPattern": f"*{part}*"} for part, _ in rules])
        else:
            self.call("Fetch.disable")

    def fulfil(self, request, status, content_type, body):
        """Answers the paused `request` with `body` (bytes)."""
        self.send_only("Fetch.fulfillRequest", requestId=request["requestId"], responseCode=status,
                       responseHeaders=[{"name": "Content-Type", "value": content_type}],
                       body=base64.b64encode(body).decode())

    def release_held(self):
        for request in self.held:
            self.send_only("Fetch.continueRequest", requestId=request["requestId"])
        self.held = []

    def before_every_page(self, source):
        """Runs `source` in every page loaded from now on, before the page's own scripts."""
        self.call("Page.addScriptToEvaluateOnNewDocument", source=source)

    def press_key(self, key, shift=False):
        """A key as a person presses it, on whatever has the focus."""
        codes = {"Tab": 9, "Enter": 13, "Escape": 27, "End": 35, "Home": 36, "ArrowLeft": 37,
                 "ArrowUp": 38, "ArrowRight": 39, "ArrowDown": 40}
        event = {"key": key, "code": key, "windowsVirtualKeyCode": codes[key],
                 "modifiers": 8 if shift else 0}
        self.call("Input.dispatchKeyEvent", type="rawKeyDown", **event)
        if key == "Enter":
            self.call("Input.dispatchKeyEvent", type="char", text="\r", **event)
        self.call("Input.dispatchKeyEvent", type="keyUp", **event)

    def log_requests(self):
        """From now on the page notes the path of each request it sends in window.sent."""
        self.evaluate("""(() => { window.sent = []; const send = window.fetch;
          window.fetch = (resource, options) => {
            sent.push(`${(options && options.method) || 'GET'} ${String(resource).split('?')[0]}`);
            return send(resource, options); }; })()""")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise AssertionError(f"the page could not evaluate {expression!r}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, what):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.1)
        raise AssertionError(f"the page did not show {what} within {WAIT_SECONDS} s")

    def click(self, x, y):
        """A click as a person makes it: the mouse moves there, presses and lets go."""
        self.call("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y)
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    def click_element(self, selector, what):
        """Scrolls `selector` into sight, as a person does, and clicks it once it stands still
        (two frames in the same place) and nothing covers its middle."""
        box = self.wait_for(
            f"new Promise(done => {{ const e = document.querySelector({json.dumps(selector)});"
            " if (!e || e.offsetParent === null) return done(null);"
            " e.scrollIntoView({block: 'nearest'});"
            " const first = e.getBoundingClientRect();"
            " requestAnimationFrame(() => requestAnimationFrame(() => {"
            "   const r = e.getBoundingClientRect();"
            "   if (r.x !== first.x || r.y !== first.y) return done(null);"
            "   const x = r.x + r.width / 2, y = r.y + r.height / 2, hit = document.elementFromPoint(x, y);"
            "   done(hit && (hit === e || e.contains(hit)) ? {x, y} : null); })); })",
            what)
        self.click(box["x"], box["y"])

    def screenshot(self, path, width, height):
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                  deviceScaleFactor=1, mobile=False)
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as picture:
            picture.write(base64.b64decode(data))
