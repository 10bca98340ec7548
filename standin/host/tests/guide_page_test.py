#!/usr/bin/env python3
"""The guide page of pvrhost serve in a real browser.

Starts the stand-in Quellvar server on a copy of its sample data and pvrhost serve over the built
add-on, both on free loopback ports, and drives headless Chromium through its DevTools protocol:
the page must show a row per sample channel with its logo (or its initials when the logo cannot
be loaded) and the programme on now under the now line; fit 800 and 1400 px without sideways
scrolling; explain the timers' states; record, delete (after asking) and stop in the user's
words with the add-on's answer a click away and the server's reason for a refusal; move back and
forth, to tonight and to a day picked, keeping its place in the URL; search; show that it loads;
and draw what it got when one request fails. It also checks the page for people: axe-core at
400, 1000 and 1920 px; more hours on wide pages and a list of now and next on narrow ones; the
keyboard (one Tab stop into the grid, arrow keys, Enter and Escape); errors that stay; Stop that
asks; the add-on's recovery with Try again; the guide's span; only the guide asked for on a
move; the search and the opened programme in the URL; Play links and the command line's
recording lengths. Screenshots of the page and of pvrhost grid in a terminal are left in the
artefact directory. Exits 77 (skipped) only when no browser is there to run, or when a 32-bit
pvrhost cannot hold the week ahead of the clock (2038).
"""

import argparse
import base64
import datetime
import hashlib
import html
import json
import os
import pty
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ElementTree
import zlib

SKIPPED = 77
WAIT_SECONDS = 20  # the longest any one step may take before the test gives up on it


class TestFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def find_browser(given):
    for candidate in (given, os.environ.get("PVRHOST_TEST_BROWSER"), "chromium", "chromium-browser"):
        if candidate:
            found = shutil.which(candidate)
            if found:
                return found
    return None


def started_program(command, log_path, pattern):
    """Starts `command` with its output in `log_path`; answers the process and the first match
    of `pattern` in its output, once the program has printed it."""
    log = open(log_path, "wb")
    process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        with open(log_path, "rb") as output:
            text = output.read().decode("utf-8", "replace")
        found = re.search(pattern, text)
        if found:
            return process, found.group(0), text
        if process.poll() is not None:
            break
        time.sleep(0.05)
    process.kill()
    raise TestFailure(f"{command[0]} did not start: {text!r}")


def stop(process):
    if process is not None and process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# ---- a minimal websocket client, enough for the DevTools protocol ------------------------------

class WebSocket:
    GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"

    def __init__(self, url):
        parts = urllib.parse.urlparse(url)
        self.socket = socket.create_connection((parts.hostname, parts.port), timeout=WAIT_SECONDS)
        key = base64.b64encode(os.urandom(16))
        self.socket.sendall(
            f"GET {parts.path} HTTP/1.1\r\nHost: {parts.hostname}:{parts.port}\r\n"
            f"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key.decode()}\r\n"
            "Sec-WebSocket-Version: 13\r\n\r\n".encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            self.buffer += self._receive_some()
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        accept = base64.b64encode(hashlib.sha1(key + self.GUID).digest())
        check(head.startswith(b"HTTP/1.1 101") and accept in head,
              f"the browser refused the websocket: {head!r}")

    def _receive_some(self):
        chunk = self.socket.recv(1 << 16)
        if not chunk:
            raise TestFailure("the browser closed the DevTools connection")
        return chunk

    def _read(self, size):
        while len(self.buffer) < size:
            self.buffer += self._receive_some()
        data, self.buffer = self.buffer[:size], self.buffer[size:]
        return data

    def _send_frame(self, opcode, payload):
        header = bytearray([0x80 | opcode])
        if len(payload) < 126:
            header.append(0x80 | len(payload))
        elif len(payload) < 1 << 16:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
        mask = os.urandom(4)  # a client masks every frame
        header += mask
        self.socket.sendall(bytes(header) + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def send(self, text):
        self._send_frame(0x1, text.encode())

    def receive(self):
        message = b""
        while True:
            first, second = self._read(2)
            opcode, length = first & 0x0F, second & 0x7F
            if length == 126:
                (length,) = struct.unpack(">H", self._read(2))
            elif length == 127:
                (length,) = struct.unpack(">Q", self._read(8))
            mask = self._read(4) if second & 0x80 else None
            payload = self._read(length)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            if opcode == 0x8:
                raise TestFailure("the browser closed the DevTools connection")
            if opcode == 0x9:
                self._send_frame(0xA, payload)
                continue
            message += payload
            if first & 0x80 and opcode in (0x0, 0x1, 0x2):
                return message.decode()


class DevTools:
    """A page of the browser. Requests that match a rule of `rules` (a part of the URL and what to
    do: a handler given the paused request) are intercepted once Fetch is enabled for them."""

    def __init__(self, url):
        self.connection = WebSocket(url)
        self.last_id = 0
        self.rules = []
        self.held = []  # requests paused by a "hold" rule, until released

    def send_only(self, method, **params):
        """Sends a command whose answer nobody waits for (it is skipped when it comes)."""
        self.last_id += 1
        self.connection.send(json.dumps({"id": self.last_id, "method": method, "params": params}))

    def call(self, method, **params):
        self.last_id += 1
        wanted = self.last_id
        self.connection.send(json.dumps({"id": wanted, "method": method, "params": params}))
        while True:
            message = json.loads(self.connection.receive())
            if message.get("method") == "Fetch.requestPaused":
                self.paused(message["params"])
            elif message.get("id") == wanted:
                if "error" in message:
                    raise TestFailure(f"{method} failed: {message['error']}")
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

    def release_held(self):
        for request in self.held:
            self.send_only("Fetch.continueRequest", requestId=request["requestId"])
        self.held = []

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise TestFailure(f"the page could not evaluate {expression!r}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, what):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            time.sleep(0.1)
        raise TestFailure(f"the page did not show {what} within {WAIT_SECONDS} s")

    def click(self, x, y):
        """A click as a person makes it: the mouse moves there, presses and lets go."""
        self.call("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y)
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    def click_element(self, selector, what):
        """Scrolls `selector` into sight, as a person does, and clicks it."""
        box = self.wait_for(
            f"(() => {{ const e = document.querySelector({json.dumps(selector)});"
            " if (!e || e.offsetParent === null) return null;"
            " e.scrollIntoView({block: 'nearest'});"
            " const r = e.getBoundingClientRect(); return {x: r.x + r.width / 2, y: r.y + r.height / 2}; })()",
            what)
        self.click(box["x"], box["y"])

    def screenshot(self, path, width, height):
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                  deviceScaleFactor=1, mobile=False)
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as picture:
            picture.write(base64.b64decode(data))


def start_browser(browser, profile, log_path):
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
    raise TestFailure(f"{browser} did not open its DevTools port; see {log_path}")


# ---- what the sample data says ------------------------------------------------------------------

def sample_channels(sample_dir):
    root = ElementTree.parse(os.path.join(sample_dir, "lineup.xml")).getroot()
    return [(int(c.get("id")), c.get("name")) for c in root.iter("channel")]


def local_minute_on_day(moment, day_offset, minute_of_day):
    """The local time `minute_of_day` minutes after midnight on the day `day_offset` days after
    the day of `moment`, summer time decided for that day: as the stand-in server places the
    schedule's programmes."""
    day = datetime.date.fromtimestamp(moment) + datetime.timedelta(days=day_offset)
    return int(time.mktime((day.year, day.month, day.day, minute_of_day // 60, minute_of_day % 60,
                            0, 0, 0, -1)))


def as_the_addon_reads(moment):
    """`moment` as it comes back from the guide's local clock text: a repeated hour is read as
    its first pass."""
    local = time.localtime(moment)
    wall = tuple(local)[:6]
    passes = [int(time.mktime(wall + (0, 0, dst))) for dst in (0, 1)]
    return min([p for p in passes if tuple(time.localtime(p))[:6] == wall] or [moment])


def programme_on_at(sample_dir, channel_id, moment):
    """The title the sample schedule has on at `moment`: the last one started, looking back
    across midnight into the day before. Every day repeats the schedule; where the clocks change
    two slots can land on one time and the later one stays, as the stand-in server has it."""
    root = ElementTree.parse(os.path.join(sample_dir, "schedule.xml")).getroot()
    for channel in root.iter("channel"):
        if int(channel.get("id")) == channel_id:
            started = []
            for day_offset in (-1, 0, 1):
                for programme in channel.iter("program"):
                    hours, minutes = map(int, programme.get("at").split(":"))
                    start = local_minute_on_day(moment, day_offset, hours * 60 + minutes)
                    while started and started[-1][0] >= start:
                        started.pop()
                    started.append((start, programme.get("title")))
            on = [title for start, title in started if as_the_addon_reads(start) <= moment]
            return on[-1] if on else None
    return None


def local_moment(moment=None):
    """The local time and zone of `moment` (default: now), for a failure to be run again at it."""
    moment = time.time() if moment is None else moment
    zone = os.environ.get("TZ")
    where = f"TZ={zone!r}" if zone is not None else "TZ unset"
    return f"{time.strftime('%Y-%m-%d %H:%M:%S %Z (UTC%z)', time.localtime(moment))}, {where}"


def server_records(server_url):
    """The stand-in server's record list, as the add-on reads it."""
    records = ElementTree.fromstring(urllib.request.urlopen(server_url + "xbmc.pvr/records").read())
    return [record.attrib for record in records.iter("record")]


def say_of(devtools, result_id):
    """What the page says in the element `result_id`: its words, its details and whether it is
    an error."""
    return devtools.evaluate(
        f"(e => ({{words: e.querySelector('.words')?.textContent || '',"
        f" details: e.querySelector('details pre')?.textContent || '',"
        f" error: e.classList.contains('error')}}))(document.getElementById({json.dumps(result_id)}))")


def press(devtools, selector, button, result_id, words, entry):
    """Clicks the button `selector`; the page must say `words` in the element `result_id`, in the
    user's words, with "`entry` answered 0 (no error)" among the details a click away."""
    before = say_of(devtools, result_id)["words"]
    devtools.click_element(selector, f"the {button} button")
    said = finished(devtools, result_id, f"the result of {button}", before)
    check(words in said["words"] and not said["error"], f"{button} said {said!r}")
    check("answered" not in said["words"], f"{button} speaks the add-on's internals: {said!r}")
    check(f"{entry} answered 0 (no error)" in said["details"], f"{button}'s details are {said!r}")


def finished(devtools, result_id, what, before):
    """Waits until the element `result_id` tells how a command ended, in other words than
    `before`; answers what it says."""
    devtools.wait_for(
        f"(t => t && t !== 'Working…' && t !== {json.dumps(before)})(document.getElementById({json.dumps(result_id)})"
        f".querySelector('.words')?.textContent)", what)
    devtools.wait_for("document.body.dataset.loading === 'false'", f"the page after {what}")
    return say_of(devtools, result_id)


def confirm_delete(devtools, opener, title, server_url=None):
    """Clicks the Delete button `opener`: the page must ask first, naming `title`. With
    `server_url` the person first keeps the timer, and the server's record list keeps it."""
    if server_url:
        devtools.click_element(opener, "the Delete button")
        asked = devtools.wait_for(
            "document.getElementById('confirm').open && document.getElementById('confirm-text').textContent",
            "the question before deleting")
        check(title in asked, f"the question before deleting does not name {title!r}: {asked!r}")
        # The page's handler of the question's close sends a deletion at once, and a listener
        # added now runs after it: once that one has run, every request of the click is sent.
        devtools.evaluate(
            """(() => { const send = window.fetch; window.sentOnClose = [];
              window.fetch = (resource, options) => {
                sentOnClose.push(`${(options && options.method) || 'GET'} ${resource}`);
                return send(resource, options); };
              document.getElementById('confirm').addEventListener('close', () => {
                window.fetch = send; window.questionClosed = true; }, {once: true}); })()""")
        devtools.click_element("#confirm-keep", "Keep it")
        sent = devtools.wait_for("window.questionClosed && {sent: window.sentOnClose}",
                                 "the question closed")["sent"]
        check(not [r for r in sent if r.startswith("DELETE")],
              f"keeping the timer of {title!r} sent {sent}")
        check(title in [r["title"] for r in server_records(server_url)],
              f"keeping the timer of {title!r} deleted it")
    devtools.click_element(opener, "the Delete button")
    devtools.wait_for("document.getElementById('confirm').open", "the question before deleting")
    devtools.click_element("#confirm-delete", "Delete in the question")


# A small PNG picture: the logo the test serves for one channel.
def png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


LOADED_LOGO = "news-one.png"


def answer_logo(devtools, request):
    """The logo of News One loads; every other logo cannot be had, as with a server that is away."""
    if request["request"]["url"].endswith("/" + LOADED_LOGO):
        devtools.send_only("Fetch.fulfillRequest", requestId=request["requestId"], responseCode=200,
                           responseHeaders=[{"name": "Content-Type", "value": "image/png"}],
                           body=base64.b64encode(png(32, 24, (30, 90, 200))).decode())
    else:
        devtools.send_only("Fetch.failRequest", requestId=request["requestId"], errorReason="NameNotResolved")


def hold(devtools, request):
    devtools.held.append(request)


def answer_failure(devtools, request):
    devtools.send_only("Fetch.fulfillRequest", requestId=request["requestId"], responseCode=502,
                       responseHeaders=[{"name": "Content-Type", "value": "application/json"}],
                       body=base64.b64encode(json.dumps(
                           {"schema": 1, "error": {"message": "The server did not hand over its recordings.",
                                                   "detail": "GetRecordings answered -3 (server error)",
                                                   "code": 502}}).encode()).decode())


# ---- the terminal grid as a picture -------------------------------------------------------------

def run_in_terminal(command, environment):
    """Runs `command` with a terminal as its output, as a person does; answers what it wrote."""
    main, secondary = pty.openpty()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=secondary,
                               stderr=subprocess.PIPE, env=environment)
    os.close(secondary)
    output = b""
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        ready, _, _ = select.select([main], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(main, 1 << 16)
            except OSError:  # the terminal is gone once the program ended
                break
            if not chunk:
                break
            output += chunk
        elif process.poll() is not None:
            break
    os.close(main)
    process.wait(timeout=WAIT_SECONDS)
    check(process.returncode == 0, f"{command} failed: {process.stderr.read().decode()}")
    return output.decode("utf-8").replace("\r\n", "\n")


def terminal_page(text):
    """The grid's text with its ANSI colours as an HTML page that looks like a terminal."""
    styles = {"1": "font-weight:bold", "2": "opacity:0.6", "31": "color:#ff6b60",
              "33": "color:#f0b43c", "7": "background:#e8e8e8;color:#1e1e1e"}
    out, active = [], []
    for piece in re.split(r"(\x1b\[[0-9;]*m)", text):
        found = re.fullmatch(r"\x1b\[([0-9;]*)m", piece)
        if not found:
            out.append(html.escape(piece))
            continue
        for code in found.group(1).split(";"):
            if code in ("", "0"):
                out.extend("</span>" for _ in active)
                active = []
            elif code in styles:
                out.append(f'<span style="{styles[code]}">')
                active.append(code)
    out.extend("</span>" for _ in active)
    return ("<!DOCTYPE html><meta charset='utf-8'><body style='margin:0;background:#1e1e1e'>"
            "<pre id='terminal' style='display:inline-block;margin:0;padding:14px 18px;"
            "font:14px/1.35 \"DejaVu Sans Mono\",monospace;color:#d4d4d4;background:#1e1e1e'>"
            + "".join(out) + "</pre>")


# ---- the test -----------------------------------------------------------------------------------

LOADED = ("document.body && document.body.dataset.loaded === 'true' && document.body.dataset.loading === 'false'"
          " && document.body.dataset.lists === 'loaded' && document.body.dataset.groups === 'loaded'")

# Programme boxes on the page, each as {uid, title, start, end}.
BOXES = """[...document.querySelectorAll('#rows .row')].flatMap(row =>
  [...row.querySelectorAll('.programme')].map(box => ({uid: Number(row.dataset.channelUid),
    title: box.querySelector('.title').textContent, start: Number(box.dataset.start),
    end: Number(box.dataset.end)})))"""


def show_page(devtools, url):
    devtools.call("Page.navigate", url=url)
    devtools.wait_for(f"document.readyState === 'complete' && {LOADED}", "the guide")


def click_and_wait(devtools, selector, what):
    """Clicks `selector` and waits until the guide it asks for is drawn."""
    devtools.evaluate("document.body.dataset.loaded = 'false'")
    devtools.click_element(selector, what)
    devtools.wait_for(LOADED, f"the guide after {what}")


def shown_from(devtools):
    return devtools.evaluate("shownWindow().from")


def local_hour_of(moment, hour, days_later=0):
    """`hour`:00 local time of the day that holds `moment`, or of a day `days_later`."""
    local = time.localtime(moment)
    return int(time.mktime((local.tm_year, local.tm_mon, local.tm_mday + days_later, hour, 0, 0, 0, 0, -1)))


def check_layout(devtools, width, what):
    """At `width` pixels: no sideways scrolling, every button there to see and press, the grid of
    a usable width with every longer programme's title whole, and the now label clear of the
    hours."""
    set_width(devtools, width)
    found = devtools.evaluate(
        """(() => {
          const width = document.documentElement.clientWidth;
          const cut = [...document.querySelectorAll('button')]
            .filter(b => b.offsetParent !== null && !b.closest('dialog'))
            .map(b => ({text: b.textContent.trim() || b.title, r: b.getBoundingClientRect()}))
            .filter(({r}) => r.left < 0 || r.right > width + 0.5 || r.width < 4)
            .map(({text, r}) => `${text} at ${Math.round(r.left)}-${Math.round(r.right)}`);
          const track = document.querySelector('#rows .row .track').getBoundingClientRect();
          const shown = shownWindow();
          const cutTitles = [...document.querySelectorAll('#rows .programme')]
            .filter(b => Math.min(Number(b.dataset.end), shown.to) - Math.max(Number(b.dataset.start), shown.from) >= 5400)
            .filter(b => b.scrollWidth > b.clientWidth + 1)
            .map(b => b.querySelector('.title').textContent);
          const label = document.querySelector('#hours .now-label');
          const overlaps = label ? [...document.querySelectorAll('#hours .hour')].filter(hour => {
            const range = document.createRange();
            range.selectNodeContents(hour);
            const a = range.getBoundingClientRect(), b = label.getBoundingClientRect();
            return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
          }).map(hour => hour.textContent) : [];
          const spilling = [...document.querySelectorAll('table')]
            .filter(t => t.getBoundingClientRect().right > t.parentElement.getBoundingClientRect().right + 0.5)
            .map(t => t.id);
          return {scroll: document.documentElement.scrollWidth, width, cut, track: track.width, spilling,
                  cutTitles, overlaps, label: Boolean(label)};
        })()""")
    check(found["scroll"] <= found["width"],
          f"{what} at {width} px scrolls sideways: {found['scroll']} px wide in {found['width']}")
    check(not found["cut"], f"{what} at {width} px cuts off buttons: {found['cut']}")
    check(not found["spilling"], f"{what} at {width} px: the tables {found['spilling']} spill out of their place")
    check(found["track"] >= 0.55 * width,
          f"{what} at {width} px leaves the grid {found['track']} px of {width}")
    check(not found["cutTitles"], f"{what} at {width} px cuts the titles {found['cutTitles']}")
    check(found["label"] and not found["overlaps"],
          f"{what} at {width} px: the now label covers the hours {found['overlaps']}")


def check_logos(devtools, sample_dir):
    """The logo that loads is shown; a channel whose logo cannot be loaded shows its initials."""
    logos = devtools.wait_for(
        """(() => {
          const rows = [...document.querySelectorAll('#rows .row')];
          const shown = rows.map(row => {
            const logo = row.querySelector('.logo');
            return {uid: Number(row.dataset.channelUid), image: logo.tagName === 'IMG',
                    loaded: logo.tagName === 'IMG' && logo.complete && logo.naturalWidth > 0,
                    text: logo.tagName === 'IMG' ? '' : logo.textContent};
          });
          return shown.every(l => l.loaded || !l.image) ? shown : null;
        })()""", "the channel logos or their initials")
    for logo in logos:
        if logo["uid"] == 101:
            check(logo["loaded"], f"the logo of News One is not shown: {logo}")
        else:
            check(not logo["image"] and 1 <= len(logo["text"]) <= 3,
                  f"channel {logo['uid']} shows no initials for its missing logo: {logo}")


def check_timer_states(devtools):
    """Every timer's state is explained in words: on its cell when pointed at, and beneath the
    list, where each state the list shows stands with its meaning ("new" and "error" of the
    sample among them)."""
    found = devtools.wait_for(
        """(() => {
          const cells = [...document.querySelectorAll('#timers tbody tr[data-record-id] td:first-child')]
            .map(cell => ({state: cell.textContent, title: cell.title}));
          const legend = document.getElementById('timer-states');
          const terms = legend ? [...legend.querySelectorAll('dt')].map(term => [term.textContent,
            term.nextElementSibling && term.nextElementSibling.tagName === 'DD' ? term.nextElementSibling.textContent : '']) : [];
          return cells.length ? {cells, terms, shown: Boolean(legend && legend.offsetParent !== null)} : null;
        })()""", "the timers and their states")
    meanings = dict(found["terms"])
    states = {cell["state"] for cell in found["cells"]}
    check({"new", "error"} <= states, f"the sample's timers show the states {states}")
    check(found["shown"] and len(meanings) == len(found["terms"]) and set(meanings) == states,
          f"beneath the timers the states {found['terms']} are explained, the list shows {states}")
    for state, meaning in meanings.items():
        check(len(meaning.split()) >= 3 and state not in meaning.split(),
              f"the state {state!r} is explained as {meaning!r}")
    for cell in found["cells"]:
        check(cell["title"] == meanings[cell["state"]],
              f"the cell of a {cell['state']!r} timer tells {cell['title']!r}, not its meaning")


def test_moves(devtools, page_url):
    """Back and forth, Tonight, the day picker, the groups and the URL that keeps the place."""
    show_page(devtools, page_url)
    at_first = devtools.evaluate(BOXES)
    start = shown_from(devtools)
    check(at_first, "the guide of now shows no programmes")
    for step in range(1, 8):
        click_and_wait(devtools, "#moves [data-move='3600']", f"Hour ▶ number {step}")
        check(devtools.evaluate(BOXES), f"Hour ▶ {step} times shows no programmes")
    click_and_wait(devtools, "#moves [data-move='0']", "Now")
    # The current window, unless the clock has passed a half hour meanwhile.
    check(devtools.evaluate(BOXES) == at_first or (shown_from(devtools) != start and devtools.evaluate(BOXES)),
          "Now after Hour ▶ ×7 does not show the programmes of now")
    if shown_from(devtools) != start:
        start, at_first = shown_from(devtools), devtools.evaluate(BOXES)
    click_and_wait(devtools, "#moves [data-move='86400']", "Day ▶▶")
    check(devtools.evaluate(BOXES), "Day ▶▶ shows no programmes")
    click_and_wait(devtools, "#moves [data-move='-86400']", "◀◀ Day")
    check(shown_from(devtools) == start and devtools.evaluate(BOXES) == at_first,
          "◀◀ Day after Day ▶▶ does not show the programmes of now")

    # Tonight: 18:00 today by the browser's clock when it is clicked, as the command line's guide
    # has it, in one click, and the URL says so. Midnight can pass during the click: either day's
    # evening is right then.
    before = devtools.evaluate("Date.now() / 1000")
    click_and_wait(devtools, "#tonight", "Tonight")
    after = devtools.evaluate("Date.now() / 1000")
    tonight = shown_from(devtools)
    evenings = {local_hour_of(before, 18), local_hour_of(after, 18)}
    check(tonight in evenings, f"Tonight shows from {tonight}, not {' or '.join(map(str, sorted(evenings)))}")
    check(devtools.evaluate(BOXES), "Tonight shows no programmes")
    check(f"from={tonight}" in devtools.evaluate("location.search"), "the URL does not keep Tonight")

    # A group, then a reload and Back keep the place.
    click_and_wait(devtools, "#groups [data-group='Sport']", "the group Sport")
    sport = devtools.evaluate("[...document.querySelectorAll('#rows .row')].map(r => Number(r.dataset.channelUid))")
    check(sport == [104, 105, 106], f"the group Sport shows the channels {sport}")
    devtools.evaluate("document.body.dataset.loaded = 'false'")
    devtools.call("Page.reload")
    devtools.wait_for(f"document.readyState === 'complete' && {LOADED} && document.querySelector('#groups [aria-pressed=true]') !== null",
                      "the guide after a reload")
    kept = devtools.evaluate("({from: shownWindow().from, group: document.querySelector('#groups [aria-pressed=true]').dataset.group,"
                             " rows: document.querySelectorAll('#rows .row').length})")
    check(kept == {"from": tonight, "group": "Sport", "rows": 3}, f"a reload loses the place: {kept}")
    devtools.evaluate("document.body.dataset.loaded = 'false'; history.back()")
    devtools.wait_for(f"{LOADED} && document.querySelectorAll('#rows .row').length === 12", "the guide after Back")
    check(shown_from(devtools) == tonight, "Back from the group does not go back to all channels tonight")

    # The day picker: the same time of day on the day picked.
    devtools.evaluate(
        """(() => { const picker = document.getElementById('day');
          const next = new Date(shownWindow().from * 1000); next.setDate(next.getDate() + 1);
          picker.value = `${next.getFullYear()}-${String(next.getMonth() + 1).padStart(2, '0')}-${String(next.getDate()).padStart(2, '0')}`;
          document.body.dataset.loaded = 'false';
          picker.dispatchEvent(new Event('change')); })()""")
    devtools.wait_for(LOADED, "the guide of the day picked")
    picked = shown_from(devtools)
    check(picked == local_hour_of(tonight, 18, days_later=1),
          f"the day picker shows {time.ctime(picked)}, not the next day at 18:00")
    check(devtools.evaluate(BOXES), "the day picked shows no programmes")


def test_search(devtools, page_url):
    """Search finds programmes to come by title and by description; a result opens its place."""
    show_page(devtools, page_url)
    for words, title in (("kepler", "Space Station Kepler"), ("Correspondents", "World Desk")):
        devtools.evaluate(f"document.getElementById('search').value = {json.dumps(words)}")
        devtools.click_element("#search-form button", "Search")
        found = devtools.wait_for(
            "(() => { const items = [...document.querySelectorAll('#search-results .found .title')];"
            " return items.length ? items.map(i => i.textContent) : null; })()", f"the results for {words!r}")
        check(set(found) == {title}, f"searching {words!r} found {found}, not {title!r}")
    first = devtools.evaluate("(b => ({uid: Number(b.dataset.channelUid), start: Number(b.dataset.start)}))"
                              "(document.querySelector('#search-results .found'))")
    devtools.evaluate("document.body.dataset.loaded = 'false'")
    devtools.click_element("#search-results .found", "the first result")
    devtools.wait_for(f"{LOADED} && !document.getElementById('details').hidden", "the result's place")
    opened = devtools.evaluate(
        "({title: document.getElementById('details-title').textContent,"
        f" box: Boolean(document.querySelector(\"#rows .row[data-channel-uid='{first['uid']}'] "
        f".programme.selected[data-start='{first['start']}']\"))}})")
    check(opened == {"title": "World Desk", "box": True}, f"the search result opened {opened}")


def test_loading_and_failures(devtools, page_url):
    """While the guide loads the page says so; a failed request leaves the rest drawn."""
    show_page(devtools, page_url)
    devtools.intercept([("/api/guide", hold)])
    devtools.click_element("#moves [data-move='3600']", "Hour ▶")
    devtools.wait_for("document.body.dataset.loading === 'true' && /loading/.test(getComputedStyle("
                      "document.getElementById('window'), '::after').content)", "the loading state")
    devtools.release_held()
    devtools.intercept([])
    devtools.wait_for("document.body.dataset.loading === 'false'", "the guide once loaded")

    devtools.intercept([("/api/recordings", answer_failure)])
    show_page(devtools, page_url)
    said = say_of(devtools, "status")
    drawn = devtools.evaluate("({rows: document.querySelectorAll('#rows .programme').length,"
                              " timers: document.querySelectorAll('#timers tbody tr[data-record-id]').length,"
                              " recordings: document.querySelector('#recordings tbody').textContent})")
    devtools.intercept([])
    check(said["error"] and "Could not load the recordings" in said["words"]
          and "did not hand over its recordings" in said["words"] and "answered" not in said["words"]
          and "GetRecordings answered" in said["details"], f"a failed request says {said}")
    check(drawn["rows"] > 0 and drawn["timers"] > 0 and "could not be loaded" in drawn["recordings"],
          f"a failed request of the recordings leaves {drawn}")


def open_programme_to_come(devtools):
    """Clicks the box of a programme still to come that no timer records and whose title no timer
    has (so that the record list tells the new one apart), as a person does; answers the
    programme ({uid, start, title}) and the selector of its box once its panel is open."""
    target = devtools.evaluate(
        """(() => {
          const now = seconds(view.guide.now);
          const taken = new Set([...document.querySelectorAll('#timers tbody tr')]
                                .map(r => r.children[3] && r.children[3].textContent));
          for (const row of document.querySelectorAll('#rows .row')) {
            for (const box of row.querySelectorAll('.programme')) {
              const title = box.querySelector('.title').textContent;
              if (Number(box.dataset.start) > now + 60 && !box.dataset.recordId && !taken.has(title)
                  && box.getBoundingClientRect().width > 40) {
                const r = box.getBoundingClientRect();
                return {uid: Number(row.dataset.channelUid), start: Number(box.dataset.start),
                        title, x: r.x + r.width / 2, y: r.y + r.height / 2};
              }
            }
          }
          return null;
        })()""")
    check(target is not None, "the guide shows no programme still to come to record")
    box = (f"#rows .row[data-channel-uid='{target['uid']}'] "
           f".programme[data-start='{target['start']}']")
    devtools.click_element(box, f"the box of {target['title']!r}")
    devtools.wait_for(
        f"document.getElementById('details-title').textContent === {json.dumps(target['title'])}",
        f"the panel of {target['title']!r}")
    return target, box


def test_guide_page(devtools, page_url, server_url, sample_dir, artefacts, while_recorded):
    devtools.call("Page.enable")
    devtools.intercept([("/uploads/", answer_logo)])
    show_page(devtools, page_url)

    # A row per sample channel, in line-up order.
    rows = devtools.evaluate(
        "[...document.querySelectorAll('#rows .row')].map(row => ({uid: Number(row.dataset.channelUid),"
        " name: row.querySelector('.name').textContent}))")
    expected = [{"uid": uid, "name": name} for uid, name in sample_channels(sample_dir)]
    check(rows == expected, f"the rows are {rows}, not the sample's {expected}")
    check_logos(devtools, sample_dir)
    check_timer_states(devtools)

    # On every row the programme on now is the schedule's, under the now line, where its start
    # time puts it in the window, with its start time in the box.
    now = devtools.evaluate("seconds(view.guide.now)")
    placed = devtools.evaluate(
        """(() => {
          const now = seconds(view.guide.now);
          const shown = shownWindow();
          return [...document.querySelectorAll('#rows .row')].map(row => {
            const track = row.querySelector('.track').getBoundingClientRect();
            const line = row.querySelector('.now-mark').getBoundingClientRect();
            const box = [...row.querySelectorAll('.programme')].find(
              b => Number(b.dataset.start) <= now && now < Number(b.dataset.end));
            if (!box) return {uid: Number(row.dataset.channelUid), title: null};
            const shownBox = box.getBoundingClientRect();
            const start = Math.max(Number(box.dataset.start), shown.from);
            return {uid: Number(row.dataset.channelUid),
                    title: box.querySelector('.title').textContent,
                    time: box.querySelector('.time').textContent,
                    clock: clock(Number(box.dataset.start)),
                    onNowClass: box.classList.contains('on-now'),
                    lineInside: shownBox.left <= line.left && line.left <= shownBox.right,
                    leftError: Math.abs(shownBox.left - track.left
                                        - (start - shown.from) / (shown.to - shown.from) * track.width)};
          });
        })()""")
    for entry in placed:
        wanted = programme_on_at(sample_dir, entry["uid"], now)
        check(entry["title"] == wanted,
              f"channel {entry['uid']} shows {entry['title']!r} on now, the schedule has {wanted!r}")
        check(entry["onNowClass"] and entry["lineInside"],
              f"the now line is not on {wanted!r} of channel {entry['uid']}: {entry}")
        check(entry["leftError"] < 2, f"{wanted!r} of channel {entry['uid']} is out of its place: {entry}")
        check(entry["time"] == entry["clock"], f"{wanted!r} does not show its start time: {entry}")

    for width in (800, 1000, 1400):
        check_layout(devtools, width, "the guide")

    # Record a programme still to come: click it, then Record in its panel.
    target, box = open_programme_to_come(devtools)
    for width in (800, 1000, 1400):
        check_layout(devtools, width, "the guide with a programme's panel open")
    press(devtools, "#record", "Record", "result", "will be recorded", "AddTimer")

    devtools.wait_for(f"document.querySelector({json.dumps(box)}).classList.contains('timer-scheduled')",
                      f"the timer on {target['title']!r}")
    listed = devtools.wait_for(
        f"[...document.querySelectorAll('#timers tbody tr')].find(r => r.children[3]"
        f" && r.children[3].textContent === {json.dumps(target['title'])})?.children[0].textContent",
        f"{target['title']!r} among the timers")
    check(listed == "scheduled", f"the timer of {target['title']!r} is listed as {listed!r}")
    starts = devtools.evaluate("[...document.querySelectorAll('#timers tbody tr')].map(r => Number(r.dataset.start))")
    check(starts == sorted(starts) and len(starts) > 2, f"the timers are not in time order: {starts}")

    matching = [r for r in server_records(server_url)
                if r["title"] == target["title"] and int(r["channel_id"]) == target["uid"]]
    check(len(matching) == 1 and matching[0]["status"] == "Wait",
          f"the server's record list has {matching} for {target['title']!r}")

    for width, name in ((400, "guide-page-400.png"), (1000, "guide-page-1000.png"), (1920, "guide-page-1920.png"),
                        (1400, "guide-page.png")):
        set_width(devtools, width)
        height = devtools.evaluate("document.documentElement.scrollHeight")
        devtools.screenshot(os.path.join(artefacts, name), width, height)
    while_recorded()

    # The panel deletes the new timer (DeleteTimer) once the person confirms it; the timers list
    # stops the recording the sample has running (UpdateTimer).
    before = say_of(devtools, "result")["words"]
    confirm_delete(devtools, "#delete", target["title"], server_url)
    said = finished(devtools, "result", "Delete timer", before)
    check("is deleted" in said["words"] and "DeleteTimer answered 0 (no error)" in said["details"],
          f"Delete timer said {said}")
    devtools.wait_for(f"!document.querySelector({json.dumps(box)}).dataset.recordId",
                      f"{target['title']!r} without its timer")
    before = say_of(devtools, "timers-result")["words"]
    devtools.click_element("#timers tbody tr td.state-recording ~ td button", "Stop")
    devtools.wait_for("document.getElementById('confirm').open", "the question before stopping")
    devtools.click_element("#confirm-delete", "Stop recording in the question")
    said = finished(devtools, "timers-result", "Stop", before)
    check("is stopped" in said["words"] and not said["error"]
          and "UpdateTimer answered 0 (no error)" in said["details"], f"Stop said {said}")
    statuses = {r["title"]: r["status"] for r in server_records(server_url)}
    check(target["title"] not in statuses, f"the deleted timer is still in the record list: {statuses}")
    check(statuses.get("Parliament Live") == "Finished",
          f"the stopped recording is {statuses.get('Parliament Live')!r} in the record list")

    # Another client records the programme while the page shows it without a timer: the page's
    # Record is refused, and the page shows the server's reason.
    devtools.click_element(box, f"the box of {target['title']!r}")
    devtools.wait_for("!document.getElementById('record').disabled", "the Record button")
    request = urllib.request.Request(page_url + "api/timers", method="POST",
                                     data=json.dumps({"channelUid": target["uid"], "at": target["start"]}).encode(),
                                     headers={"Content-Type": "application/json"})
    check(urllib.request.urlopen(request).status == 201, "the other client's timer was not made")
    devtools.click_element("#record", "Record")
    said = finished(devtools, "result", "the refused Record", "")
    check(said["error"] and "could not be recorded" in said["words"] and "answered" not in said["words"]
          and "the same timer is on the list" in said["words"] + said["details"]
          and "AddTimer answered" in said["details"], f"the refused Record said {said}")
    devtools.intercept([])
    return len(rows), target["title"]


# ---- layout, keyboard and accessibility --------------------------------------------------------

AXE_WIDTHS = (400, 1000, 1920)


def axe_violations(devtools, axe_source):
    """axe-core's violations of the page as shown: {id, impact, nodes} each."""
    if not devtools.evaluate("typeof axe !== 'undefined'"):
        devtools.evaluate(axe_source)
    return devtools.evaluate(
        "axe.run(document, {resultTypes: ['violations']}).then(r => r.violations.map(v =>"
        " ({id: v.id, impact: v.impact, nodes: v.nodes.map(n => n.target.join(' '))})))")


def set_width(devtools, width, height=900):
    """The page at `width` pixels, once it has drawn the guide its width asks for."""
    devtools.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=1,
                  mobile=False)
    devtools.wait_for(f"window.innerWidth === {width} && {LOADED} && view.guide &&"
                      " (seconds(view.guide.to) - seconds(view.guide.from)) / 3600 === view.hours &&"
                      f" view.hours === ({width} < narrowWidth ? narrowHours : hoursShown())",
                      f"the guide at {width} px")


def test_accessibility(devtools, page_url, axe_source, artefacts):
    """At 400, 1000 and 1920 px axe-core finds no violation of serious or critical impact, with the
    guide and with a programme's panel open; the results are left in axe-results.json."""
    show_page(devtools, page_url)
    found = {}
    for width in AXE_WIDTHS:
        set_width(devtools, width)
        found[f"{width} px"] = axe_violations(devtools, axe_source)
        devtools.evaluate("document.querySelector('#rows .programme, #now-next .now-next-programme').click()")
        devtools.wait_for("!document.getElementById('details').hidden", "the programme's panel")
        found[f"{width} px with the panel"] = axe_violations(devtools, axe_source)
        devtools.press_key("Escape")
        devtools.wait_for("document.getElementById('details').hidden", "the panel closed by Escape")
    with open(os.path.join(artefacts, "axe-results.json"), "w") as results:
        json.dump(found, results, indent=1)
    grave = {shown: [v for v in violations if v["impact"] in ("serious", "critical")]
             for shown, violations in found.items()}
    check(not any(grave.values()), f"axe-core finds violations of serious or critical impact: {grave}")


def test_layout(devtools, page_url, sample_dir):
    """More hours on wider pages; below 600 px a list of now and next and no sideways scrolling;
    the hours stay in view while the grid scrolls; past programmes dimmed; a colour per category
    with its legend."""
    show_page(devtools, page_url)
    hours = {}
    for width in (1000, 1400, 1920):
        set_width(devtools, width)
        hours[width] = devtools.evaluate("(seconds(view.guide.to) - seconds(view.guide.from)) / 3600")
    check(hours[1000] >= 3 and hours[1920] >= hours[1000] + 2,
          f"the grid shows {hours} hours at those widths")
    check_layout(devtools, 1920, "the guide at its widest")

    channels = [name for _, name in sample_channels(sample_dir)]
    for width in (360, 400):
        set_width(devtools, width, 800)
        narrow = devtools.evaluate(
            """(() => ({scroll: document.documentElement.scrollWidth, width: document.documentElement.clientWidth,
              tables: [...document.querySelectorAll('.table-box')].filter(b => b.scrollWidth > b.clientWidth).map(b => b.querySelector('table').id),
              grid: document.getElementById('guide').offsetParent !== null,
              items: [...document.querySelectorAll('#now-next li')].filter(li => li.offsetParent !== null).map(li => ({
                channel: li.querySelector('h3').textContent.replace(/^\\d+\\s*/, ''),
                labels: [...li.querySelectorAll('.now-next-programme .when')].map(w => w.textContent.split(' ')[0]),
                titles: [...li.querySelectorAll('.now-next-programme .title')].map(t => t.textContent)}))}))()""")
        check(narrow["scroll"] <= narrow["width"] and not narrow["tables"],
              f"at {width} px the page or the tables {narrow['tables']} scroll sideways: {narrow['scroll']} px in {narrow['width']}")
        check(not narrow["grid"] and [i["channel"] for i in narrow["items"]] == channels,
              f"at {width} px the page shows no list of now and next for every channel: {narrow}")
        now = devtools.evaluate("seconds(view.guide.now)")
        for item, (uid, _) in zip(narrow["items"], sample_channels(sample_dir)):
            wanted = programme_on_at(sample_dir, uid, now)
            check(item["labels"][:1] == ["Now"] and item["titles"][0] == wanted and item["labels"][1:] == ["Next"],
                  f"at {width} px channel {uid} lists {item}, the schedule has {wanted!r} on now")

    # The grid in a low window: its own scrolling keeps the hours at its top and the channels at
    # its left.
    set_width(devtools, 1000, 420)
    kept = devtools.evaluate(
        """(() => { const grid = document.getElementById('guide'); grid.scrollTop = grid.scrollHeight;
          const hours = document.getElementById('hours').getBoundingClientRect();
          const channel = document.querySelector('#rows .row:last-child .channel');
          return {scrolled: grid.scrollTop > 0, gap: Math.abs(hours.top - grid.getBoundingClientRect().top - grid.clientTop),
                  channel: getComputedStyle(channel).position, left: channel.getBoundingClientRect().left - grid.getBoundingClientRect().left}; })()""")
    check(kept["scrolled"] and kept["gap"] < 1 and kept["channel"] == "sticky" and kept["left"] < 2,
          f"the hours or the channels leave the view while the grid scrolls: {kept}")

    # Two hours back, programmes that have ended are dimmed; each category has its colour, which
    # the legend names.
    set_width(devtools, 1400)
    click_and_wait(devtools, "#moves [data-move='-3600']", "◀ Hour")
    click_and_wait(devtools, "#moves [data-move='-3600']", "◀ Hour")
    shown = devtools.evaluate(
        """(() => { const now = seconds(view.guide.now);
          const boxes = [...document.querySelectorAll('#rows .programme')].map(b => ({
            ended: Number(b.dataset.end) <= now, background: getComputedStyle(b).backgroundColor,
            colour: getComputedStyle(b).boxShadow,
            category: view.guide.rows.find(r => String(r.channel.uniqueId) === b.closest('.row').dataset.channelUid)
              .programmes.find(p => seconds(p.start) === Number(b.dataset.start)).genreDescription}));
          const legend = [...document.querySelectorAll('#legend li')].map(li => ({name: li.textContent,
            colour: getComputedStyle(li.querySelector('.swatch')).backgroundColor}));
          return {boxes, legend}; })()""")
    ended = {b["background"] for b in shown["boxes"] if b["ended"]}
    running = {b["background"] for b in shown["boxes"] if not b["ended"]}
    check(ended and not ended & running, f"past programmes are not dimmed: {ended} beside {running}")
    legend = {entry["name"]: entry["colour"] for entry in shown["legend"]}
    categories = {b["category"] for b in shown["boxes"] if b["category"]}
    check(set(legend) == categories and len(legend) == len(shown["legend"]),
          f"the legend names {list(legend)}, the grid shows {categories}")
    check(len(set(legend.values())) == len(legend), f"two categories share a colour: {legend}")
    for box in shown["boxes"]:
        if box["category"]:
            check(legend[box["category"]] in box["colour"],
                  f"a programme of {box['category']!r} is not in its colour: {box}")


def focused(devtools):
    return devtools.evaluate(
        """(e => e ? {key: e.dataset.key || '', id: e.id, tag: e.tagName, programme: e.classList.contains('programme'),
          inPanel: Boolean(e.closest('#details')), uid: e.closest('.row')?.dataset.channelUid || '',
          start: Number(e.dataset.start || 0), text: e.textContent} : null)(document.activeElement)""")


def test_keyboard(devtools, page_url):
    """Every programme is named by channel, time, title and state; one Tab stop into the grid,
    the arrow keys inside it; Enter opens a programme's panel with the focus in it, Escape
    closes it and the focus goes back; the timers are a few Tabs away."""
    show_page(devtools, page_url)
    set_width(devtools, 1400)
    names = devtools.evaluate(
        """[...document.querySelectorAll('#rows .row')].flatMap(row => {
          const uid = row.dataset.channelUid, channel = view.guide.rows.find(r => String(r.channel.uniqueId) === uid).channel;
          return [...row.querySelectorAll('.programme')].map(b => ({label: b.getAttribute('aria-label') || '',
            channel: channel.name, time: clock(Number(b.dataset.start)), title: b.querySelector('.title').textContent,
            timer: Boolean(b.dataset.recordId), mark: b.querySelector('.mark')?.getAttribute('aria-hidden')}));
        })""")
    for name in names:
        check(all(part in name["label"] for part in (name["channel"], name["time"], name["title"])),
              f"a programme is not named by its channel, time and title: {name}")
        check(not name["timer"] or (("set to record" in name["label"] or "being recorded" in name["label"])
                                    and name["mark"] == "true"),
              f"a programme with a timer does not say so in words: {name}")

    # Tab from the last group button reaches the grid once, and the next Tab leaves it.
    devtools.evaluate("document.querySelector('#groups button:last-child').focus()")
    devtools.press_key("Tab")
    first = focused(devtools)
    check(first and first["programme"], f"Tab after the groups reaches {first}, not the grid")
    devtools.press_key("Tab")
    after = focused(devtools)
    check(after and not after["programme"], f"a second Tab stays in the grid: {after}")
    devtools.press_key("Tab", shift=True)
    check(focused(devtools)["key"] == first["key"], "Shift+Tab does not go back to the grid's programme")

    # Down the rows to one that shows more than one programme, then along it.
    rows = devtools.evaluate("[...document.querySelectorAll('#rows .row')].map(r => ({uid: r.dataset.channelUid,"
                             " boxes: r.querySelectorAll('.programme').length}))")
    uids = [row["uid"] for row in rows]
    wide = next((i for i, row in enumerate(rows) if row["boxes"] > 1 and i > uids.index(first["uid"])), None)
    check(wide is not None, f"no row below {first} shows more than one programme: {rows}")
    at = first
    for _ in range(wide - uids.index(first["uid"])):
        devtools.press_key("ArrowDown")
        down = focused(devtools)
        check(down["programme"] and uids.index(down["uid"]) == uids.index(at["uid"]) + 1,
              f"ArrowDown from {at} goes to {down}")
        at = down
    devtools.press_key("Home")
    home = focused(devtools)
    check(home["uid"] == at["uid"] and home["start"] <= at["start"], f"Home goes to {home}")
    devtools.press_key("ArrowRight")
    right = focused(devtools)
    check(right["programme"] and right["uid"] == home["uid"] and right["start"] > home["start"],
          f"ArrowRight from {home} goes to {right}")
    devtools.press_key("ArrowLeft")
    check(focused(devtools)["key"] == home["key"], f"ArrowLeft from {right} goes to {focused(devtools)}")
    check(devtools.evaluate("document.querySelectorAll('#rows .programme[tabindex=\"0\"]').length") == 1,
          "more than one programme is a Tab stop")

    devtools.press_key("Enter")
    devtools.wait_for("!document.getElementById('details').hidden", "the panel opened by Enter")
    inside = focused(devtools)
    check(inside and inside["inPanel"], f"opening a programme leaves the focus on {inside}")
    devtools.press_key("Escape")
    devtools.wait_for("document.getElementById('details').hidden", "the panel closed by Escape")
    back = focused(devtools)
    check(back and back["key"] == home["key"], f"after Escape the focus is on {back}, not {home}")

    # From the page's start to the first button of the timers.
    devtools.evaluate("document.activeElement.blur(); window.scrollTo(0, 0)")
    for tabs in range(1, 40):
        devtools.press_key("Tab")
        if devtools.evaluate("Boolean(document.activeElement.closest('#timers'))"):
            break
    check(tabs <= 25, f"the timers are {tabs} Tabs away from the page's start")


# ---- what the page says, and when it asks ------------------------------------------------------

def answer_json(status, document):
    def handle(devtools, request):
        devtools.send_only("Fetch.fulfillRequest", requestId=request["requestId"], responseCode=status,
                           responseHeaders=[{"name": "Content-Type", "value": "application/json"}],
                           body=base64.b64encode(json.dumps(document).encode()).decode())
    return handle


def test_errors_stay(devtools, page_url, server_url):
    """An error of the Timers table stays through the refreshes that follow until it is dismissed;
    a refused command leads with the API's words for people, its technical detail behind Details."""
    show_page(devtools, page_url)
    row = devtools.wait_for(
        "(r => r && {id: r.dataset.recordId, title: r.children[3].textContent})"
        "(document.querySelector('#timers tbody tr:has(td.state-scheduled)'))", "a scheduled timer")
    # Another client deletes it while the page still lists it.
    urllib.request.urlopen(urllib.request.Request(f"{page_url}api/timers/{row['id']}", method="DELETE"))
    devtools.click_element(f"#timers tr[data-record-id='{row['id']}'] button:last-child", "Delete in the table")
    devtools.wait_for("document.getElementById('confirm').open", "the question before deleting")
    devtools.click_element("#confirm-delete", "Delete in the question")
    said = finished(devtools, "timers-result", "the failed Delete", "")
    check(said["error"] and "could not be deleted" in said["words"], f"the failed Delete said {said}")
    # The row's button is gone with the refresh: the focus is on what the page said, not lost.
    holder = devtools.evaluate("document.activeElement.id || document.activeElement.tagName")
    check(holder == "timers-result", f"after the Delete the focus is on {holder}")
    # A move, the lists asked for again and the page's refresh of every minute.
    click_and_wait(devtools, "#moves [data-move='3600']", "Hour ▶")
    devtools.evaluate("document.body.dataset.lists = ''")
    devtools.click_element("#lists-refresh", "Refresh the timers and recordings")
    devtools.wait_for("document.body.dataset.lists === 'loaded'", "the lists asked for again")
    devtools.evaluate("refresh()")
    check(say_of(devtools, "timers-result") == said,
          f"the error of the Timers table is gone after the refreshes: {say_of(devtools, 'timers-result')}")
    devtools.click_element("#timers-result .dismiss", "Dismiss")
    check(say_of(devtools, "timers-result")["words"] == "", "Dismiss leaves the error")

    # A refusal in the API's error object: its message first, its detail behind Details.
    message = "The server refused to record “Early Edition”: the programme has already ended."
    detail = "AddTimer answered -1 (unknown error): the server answered: ERROR: start is in the past"
    show_page(devtools, page_url)
    devtools.intercept([("/api/timers", answer_json(502, {"schema": 1, "error": {
        "message": message, "detail": detail, "code": 502}}))])
    devtools.click_element("#rows .programme:not(.past):not([data-record-id])", "a programme")
    devtools.wait_for("!document.getElementById('record').disabled", "the Record button")
    devtools.click_element("#record", "Record")
    said = finished(devtools, "result", "the refused Record", "")
    devtools.intercept([])
    summary = devtools.evaluate("document.querySelector('#result details summary')?.textContent")
    check(said["error"] and message in said["words"] and "answered" not in said["words"]
          and said["details"] == detail and summary == "Details", f"the refused Record said {said}")


def test_stop_asks(devtools, page_url, server_url):
    """Stop asks first and says that what was recorded is kept; keeping the recording stops
    nothing."""
    # A recording of its own: a timer on a programme on now, which the server records at once.
    now = int(time.time())
    guide = json.load(urllib.request.urlopen(f"{page_url}api/guide?from={now}&to={now + 60}"))
    # One that goes on for a while: a programme ending in seconds, at midnight say, would be
    # finished by the time the test looks at its recording.
    free = next(row["channel"]["uniqueId"] for row in guide["rows"]
                if row["programmes"] and not row["programmes"][0]["timer"]
                and datetime.datetime.fromisoformat(row["programmes"][0]["end"]).timestamp() > now + 600)
    request = urllib.request.Request(page_url + "api/timers", method="POST",
                                     data=json.dumps({"channelUid": free, "at": now}).encode(),
                                     headers={"Content-Type": "application/json"})
    check(urllib.request.urlopen(request).status == 201, "the timer to stop was not made")
    show_page(devtools, page_url)
    stop_button = "#timers tbody tr td.state-recording ~ td button"
    title = devtools.wait_for(f"document.querySelector({json.dumps(stop_button)})?.closest('tr').children[3].textContent",
                              "a recording timer")
    recorded = [r["status"] for r in server_records(server_url) if r["title"] == title]
    devtools.log_requests()
    devtools.click_element(stop_button, "Stop")
    asked = devtools.wait_for("document.getElementById('confirm').open && document.getElementById('confirm-text').textContent",
                              "the question before stopping")
    check(title in asked and "kept" in asked, f"the question before stopping is {asked!r}")
    devtools.click_element("#confirm-keep", "Keep recording")
    devtools.wait_for("!document.getElementById('confirm').open", "the question closed")
    time.sleep(0.3)
    check(not [r for r in devtools.evaluate("sent") if r.endswith("/cancel")], "keeping the recording stopped it")
    statuses = [r["status"] for r in server_records(server_url) if r["title"] == title]
    check(statuses == recorded, f"keeping the recording of {title!r} leaves it {statuses}, not {recorded}")
    return stop_button


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def test_recovery(devtools, options, scratch):
    """pvrhost serve started while its server is down: the page says when pvrhost last tried to
    create the add-on and offers Try again; once the server is up, Try again shows the guide."""
    port = free_port()
    server = serve = None
    try:
        serve, page_url, _ = started_program(
            [options.pvrhost, "--user-dir", os.path.join(scratch, "recovery-user"), "--server",
             f"http://127.0.0.1:{port}/", "serve", "--port", "0", "--exit-after", "120"],
            os.path.join(scratch, "recovery-serve.log"), r"http://127\.0\.0\.1:\d+/")
        show_page(devtools, page_url)
        said = devtools.wait_for("document.getElementById('try-again') && document.getElementById('status').textContent",
                                 "the Try again button")
        tried = json.load(urllib.request.urlopen(page_url + "api/status"))["addon"]["lastAttempt"]
        check(re.search(r"last tried at \d\d:\d\d", said) and tried[11:16] in said and ".." not in said,
              f"the page does not say when pvrhost last tried ({tried}): {said!r}")
        data = os.path.join(scratch, "recovery-data")
        shutil.copytree(options.sample, data)
        server, _, _ = started_program([options.standin, "--data", data, "--port", str(port), "--exit-after", "120"],
                                       os.path.join(scratch, "recovery-server.log"), r"http://127\.0\.0\.1:\d+/")
        devtools.log_requests()
        devtools.evaluate("document.body.dataset.loaded = 'false'")
        devtools.click_element("#try-again", "Try again")
        devtools.wait_for(f"{LOADED} && document.querySelectorAll('#rows .programme').length > 0"
                          " && !document.getElementById('try-again')", "the guide after Try again")
        sent = devtools.evaluate("sent")
        check("POST /api/retry" in sent and not say_of(devtools, "status")["error"],
              f"Try again sent {sent} and leaves {say_of(devtools, 'status')}")
    finally:
        stop(serve)
        stop(server)


def span_of(now):
    """The guide's span the test gives the page: from a day back to a day and three hours ahead."""
    return {"from": now - day_seconds, "to": now + day_seconds + 3 * 3600}


day_seconds = 86400


def test_span(devtools, page_url):
    """The day picker and Day ▶▶ stay within the guide's programmes, the page says where they
    begin and end, and a time outside them says so."""
    now = int(time.time())
    given = span_of(now)

    def with_span(devtools, request):
        # pvrhost's own answer, with the span the test gives.
        guide = json.load(urllib.request.urlopen(request["request"]["url"]))
        guide["span"] = {key: time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(value)) + "+00:00"
                         for key, value in given.items()}
        devtools.send_only("Fetch.fulfillRequest", requestId=request["requestId"], responseCode=200,
                           responseHeaders=[{"name": "Content-Type", "value": "application/json"}],
                           body=base64.b64encode(json.dumps(guide).encode()).decode())

    devtools.intercept([("/api/guide", with_span)])
    show_page(devtools, page_url)
    shown = devtools.evaluate("({min: document.getElementById('day').min, max: document.getElementById('day').max,"
                              " said: document.getElementById('span').textContent})")
    check(shown["min"] == time.strftime("%Y-%m-%d", time.localtime(given["from"]))
          and shown["max"] == time.strftime("%Y-%m-%d", time.localtime(given["to"] - 1)),
          f"the day picker runs {shown}, the guide {given}")
    for moment in given.values():
        check(time.strftime("%H:%M", time.localtime(moment)) in shown["said"],
              f"the page does not say where the programmes begin and end: {shown['said']!r}")
    click_and_wait(devtools, "#moves [data-move='86400']", "Day ▶▶")
    check(devtools.evaluate("document.querySelector(\"#moves [data-move='86400']\").disabled"),
          "Day ▶▶ goes on past the guide's end")
    check(not devtools.evaluate("document.querySelector(\"#moves [data-move='-86400']\").disabled"),
          "◀◀ Day is off within the guide")
    devtools.evaluate("document.body.dataset.loaded = 'false'")
    devtools.call("Page.navigate", url=f"{page_url}?from={given['to'] + 2 * day_seconds}")
    devtools.wait_for(f"document.readyState === 'complete' && {LOADED}", "the guide after the span")
    said = devtools.evaluate("document.getElementById('span').textContent")
    check("outside" in said, f"a time after the guide's end says {said!r}")
    devtools.intercept([])


def test_requests(devtools, page_url):
    """Moving in time asks only for the guide; the timers and recordings are asked for on demand."""
    show_page(devtools, page_url)
    devtools.log_requests()
    for selector in ("[data-move='3600']", "[data-move='3600']", "[data-move='-86400']", "[data-move='0']"):
        click_and_wait(devtools, f"#moves {selector}", selector)
    click_and_wait(devtools, "#tonight", "Tonight")
    sent = devtools.evaluate("sent")
    check(sent and set(sent) == {"GET /api/guide"}, f"moving in time sent {sent}")
    devtools.evaluate("window.sent = []")
    devtools.evaluate("document.body.dataset.lists = ''")
    devtools.click_element("#lists-refresh", "Refresh the timers and recordings")
    devtools.wait_for("document.body.dataset.lists === 'loaded'", "the lists asked for")
    check(sorted(devtools.evaluate("sent")) == ["GET /api/recordings", "GET /api/timers"],
          f"refreshing the lists sent {devtools.evaluate('sent')}")


def test_place_in_url(devtools, page_url):
    """The search and the opened programme stand in the URL: a reload and Back keep them. Search
    results name the group searched in, and all of them can be shown."""
    show_page(devtools, page_url)
    devtools.evaluate("document.getElementById('search').value = 'kepler'")
    devtools.click_element("#search-form button", "Search")
    devtools.wait_for("document.querySelector('#search-results .found') !== null", "the results for kepler")
    check("q=kepler" in devtools.evaluate("location.search"), "the URL does not keep the search")
    devtools.call("Page.reload")
    kept = devtools.wait_for(f"{LOADED} && document.querySelector('#search-results .found') !== null &&"
                             " {text: document.getElementById('search').value,"
                             " found: document.querySelector('#search-results .found .title').textContent}",
                             "the search after a reload")
    check(kept == {"text": "kepler", "found": "Space Station Kepler"}, f"a reload keeps the search as {kept}")
    heading = devtools.evaluate("document.getElementById('search-heading').textContent")
    check("in all channels" in heading, f"the results do not name where they searched: {heading!r}")

    box = devtools.evaluate("(b => ({key: b.dataset.key, title: b.querySelector('.title').textContent}))"
                            "(document.querySelector('#rows .programme:not(.past)'))")
    devtools.click_element(f"#rows .programme[data-key='{box['key']}']", "a programme")
    devtools.wait_for("!document.getElementById('details').hidden", "its panel")
    check(f"open={box['key']}" in devtools.evaluate("location.search"), "the URL does not keep the opened programme")
    devtools.evaluate("document.body.dataset.loaded = 'false'")
    devtools.call("Page.reload")
    opened = devtools.wait_for(f"{LOADED} && !document.getElementById('details').hidden &&"
                               " document.getElementById('details-title').textContent", "the panel after a reload")
    check(opened == box["title"], f"a reload opens {opened!r}, not {box['title']!r}")
    devtools.evaluate("history.back()")
    devtools.wait_for("document.getElementById('details').hidden", "the panel closed by Back")

    # A group named in any letter case is the line-up's; an unknown one says so.
    show_page(devtools, f"{page_url}?group=sport")
    group = devtools.evaluate("({pressed: document.querySelector('#groups [aria-pressed=true]')?.dataset.group,"
                              " rows: document.querySelectorAll('#rows .row').length})")
    check(group == {"pressed": "Sport", "rows": 3}, f"?group=sport shows {group}")
    show_page(devtools, f"{page_url}?group=Weather")
    said = say_of(devtools, "status")
    check(said["error"] and "Weather" in said["words"] and "Sport" in said["words"],
          f"an unknown group says {said}")

    # In a group, and more results than the first 40.
    show_page(devtools, f"{page_url}?group=sport")
    devtools.evaluate("document.getElementById('search').value = 'e'")
    devtools.click_element("#search-form button", "Search")
    heading = devtools.wait_for("document.querySelector('#search-results .found') !== null &&"
                                " document.getElementById('search-heading').textContent", "the results for e")
    check("in the group Sport" in heading, f"the results in Sport do not say so: {heading!r}")
    total = int(re.match(r"(\d+)", heading).group(1))
    check(total > 40, f"searching 'e' in Sport finds only {total}: the test needs more than 40")
    devtools.click_element("#search-all", "Show all")
    shown = devtools.evaluate("document.querySelectorAll('#search-results .found').length")
    check(shown == total, f"Show all shows {shown} of {total}")


# A recording whose length is not whole minutes: 159 min 59 s.
ODD_RECORDING = ("Late Film", 9599)


def add_odd_recording(data):
    """Adds ODD_RECORDING, finished yesterday, to the records a fresh data directory starts with."""
    path = os.path.join(data, "sample-records.xml")
    text = open(path).read()
    title, length = ODD_RECORDING
    line = f'  <record title="{title}" channel_id="107" start="-1d 22:30" duration="{length}" status="Finished"/>\n'
    open(path, "w").write(text.replace("</sample-records>", line + "</sample-records>"))


def test_lists_and_play(devtools, page_url, server_url, pvrhost, user_dir):
    """The channels and recordings have Play links to their streams; a recording's length is the
    command line's; the Recordings table shows no empty Channel column; the TimeZone shift is
    explained in one sentence."""
    show_page(devtools, page_url)
    page_lengths = dict(devtools.evaluate("[...document.querySelectorAll('#recordings tbody tr')].map(r =>"
                                          " [r.children[2].textContent, r.children[1].textContent])"))
    listed = subprocess.run([pvrhost, "--user-dir", user_dir, "recordings"], capture_output=True, text=True,
                            timeout=WAIT_SECONDS, env={**os.environ, "NO_COLOR": "1"})
    cli_lengths = {}
    for line in listed.stdout.splitlines():
        columns = re.split(r"\s{2,}", line.strip())
        if len(columns) >= 4 and re.fullmatch(r"\d+ min", columns[1]):
            cli_lengths[columns[-1]] = columns[1]
    # A recording still going on grows between the two looks: the finished ones are compared.
    finished_titles = {r["title"] for r in server_records(server_url) if r["status"] == "Finished"}
    page_lengths = {t: m for t, m in page_lengths.items() if t in finished_titles}
    cli_lengths = {t: m for t, m in cli_lengths.items() if t in finished_titles}
    check(ODD_RECORDING[0] in page_lengths and page_lengths == cli_lengths,
          f"the page's recording lengths {page_lengths} are not the command line's {cli_lengths}")
    channels = {c["uniqueId"]: c["streamUrl"] for c in
                json.load(urllib.request.urlopen(page_url + "api/channels"))["channels"]}
    recordings = json.load(urllib.request.urlopen(page_url + "api/recordings"))["recordings"]
    links = devtools.evaluate("[...document.querySelectorAll('#rows .row')].map(r => ({uid: Number(r.dataset.channelUid),"
                              " href: r.querySelector('a.channel-play')?.href, name: r.querySelector('a.channel-play')?.getAttribute('aria-label')}))")
    for link in links:
        check(link["href"] == channels[link["uid"]] and link["name"] and link["name"].startswith("Play"),
              f"channel {link['uid']} plays {link}, its stream is {channels[link['uid']]}")
    shown = devtools.evaluate("[...document.querySelectorAll('#recordings tbody tr')].map(r => r.querySelector('a')?.href)")
    check(shown == [r["streamUrl"] for r in recordings], f"the recordings play {shown}")
    empty = devtools.evaluate("[...document.querySelectorAll('#recordings th, #recordings td')].filter(c => c.offsetParent !== null"
                              " && c.cellIndex === 3).map(c => c.textContent)")
    check(all(r["channelName"] for r in recordings) or not empty,
          f"the Recordings table shows a Channel column the API leaves empty: {empty}")
    note = devtools.evaluate("[...document.querySelectorAll('p')].find(p => /TimeZone/.test(p.textContent) && p.offsetParent !== null)?.textContent")
    check(note and "wrong zone" in note and note.count(". ") == 0, f"the page does not say what the TimeZone shift does: {note!r}")


def shifted_entries(devtools, request):
    """The guide as pvrhost has it, with every entry number two further on: what the page gets
    once the add-on's window has moved on while the page stays open."""
    guide = json.load(urllib.request.urlopen(request["request"]["url"]))
    for row in guide["rows"]:
        for programme in row["programmes"]:
            programme["broadcastId"] += 2
    devtools.send_only("Fetch.fulfillRequest", requestId=request["requestId"], responseCode=200,
                       responseHeaders=[{"name": "Content-Type", "value": "application/json"}],
                       body=base64.b64encode(json.dumps(guide).encode()).decode())


def test_chosen_programme_outlives_its_entry_number(devtools, page_url):
    """A programme recorded from its panel keeps its panel, now with the timer, when the guide
    loaded after the Record numbers its entries anew. Tomorrow's afternoon has programmes to
    come, whatever the hour, that the other steps left without a timer."""
    show_page(devtools, page_url + f"?from={local_hour_of(time.time(), 13, days_later=1)}")
    target, box = open_programme_to_come(devtools)
    devtools.intercept([("/api/guide", shifted_entries)])
    press(devtools, "#record", "Record", "result", "will be recorded", "AddTimer")
    devtools.intercept([])
    panel = devtools.evaluate(
        "({title: document.getElementById('details-title').textContent,"
        " timer: document.getElementById('details-timer').textContent,"
        " deletable: !document.getElementById('delete').hidden,"
        f" selected: document.querySelector({json.dumps(box)}).classList.contains('selected')}})")
    check(panel == {"title": target["title"], "timer": "Set to record.", "deletable": True, "selected": True},
          f"after the Record under new entry numbers the panel of {target['title']!r} shows {panel}")
    confirm_delete(devtools, "#delete", target["title"])
    devtools.wait_for(f"!document.querySelector({json.dumps(box)}).dataset.recordId",
                      f"{target['title']!r} without its timer")


def terminal_grid(pvrhost, user_dir):
    """pvrhost grid as a terminal shows it; answers its text with the colours."""
    command = [pvrhost, "--user-dir", user_dir, "grid", "--hours", "4"]
    environment = {k: v for k, v in os.environ.items() if k != "NO_COLOR"}
    environment["COLUMNS"] = "130"
    coloured = run_in_terminal(command, environment)
    check("\x1b[" in coloured, f"pvrhost grid shows no colour in a terminal: {coloured!r}")
    plain = run_in_terminal(command, {**environment, "NO_COLOR": "1"})
    check("\x1b" not in plain, "pvrhost grid shows colour in spite of NO_COLOR")
    check(re.sub(r"\x1b\[[0-9;]*m", "", coloured) == plain, "colour changed the grid's text")
    return coloured


def picture_terminal(devtools, coloured, artefacts):
    devtools.call("Page.navigate",
                  url="data:text/html;base64," + base64.b64encode(terminal_page(coloured).encode()).decode())
    size = devtools.wait_for(
        "(e => e && {width: Math.ceil(e.getBoundingClientRect().width),"
        " height: Math.ceil(e.getBoundingClientRect().height)})(document.getElementById('terminal'))",
        "the terminal's text")
    devtools.screenshot(os.path.join(artefacts, "terminal-grid.png"), size["width"], size["height"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--pvrhost", required=True)
    parser.add_argument("--standin", required=True, help="the quellvar-standin program")
    parser.add_argument("--sample", required=True, help="the stand-in server's sample directory")
    parser.add_argument("--artefacts", required=True, help="where the screenshots go")
    parser.add_argument("--browser", help="Chromium's program (default: PVRHOST_TEST_BROWSER or chromium on PATH)")
    parser.add_argument("--time-bits", type=int, default=64, help="the bits of pvrhost's and the server's time_t")
    parser.add_argument("--axe", required=True, help="axe-core's axe.min.js (scripts/setup.sh installs it)")
    options = parser.parse_args()

    # A 32-bit time_t ends at 2038-01-19 03:14:07 UTC, and the sample's guide reaches a week ahead.
    if options.time_bits < 64 and time.time() > 2**31 - 1 - 7 * 24 * 3600:
        print(f"SKIPPED: pvrhost's and the server's time_t has {options.time_bits} bits and ends at"
              f" 2038-01-19 03:14:07 UTC; the clock ({local_moment()}) is past it or within the week"
              " the sample's guide reaches ahead, which they cannot keep")
        return SKIPPED

    browser = find_browser(options.browser)
    if browser is None:
        print("SKIPPED: no Chromium found (chromium on PATH or PVRHOST_TEST_BROWSER); "
              "scripts/setup.sh installs Debian's chromium")
        return SKIPPED

    if not os.path.isfile(options.axe):
        print(f"FAILED: no axe-core at {options.axe}: scripts/setup.sh installs it")
        return 1
    axe_source = open(options.axe).read()
    os.makedirs(options.artefacts, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="pvrhost-page-")
    server = serve = chromium = None
    try:
        data = os.path.join(scratch, "data")
        shutil.copytree(options.sample, data)
        add_odd_recording(data)
        server, server_url, _ = started_program(
            [options.standin, "--data", data, "--port", "0", "--exit-after", "300"],
            os.path.join(scratch, "server.log"), r"http://127\.0\.0\.1:\d+/")
        user_dir = os.path.join(scratch, "userdata")
        serve, page_url, announced = started_program(
            [options.pvrhost, "--user-dir", user_dir, "--server", server_url, "serve", "--port", "0",
             "--exit-after", "300"],
            os.path.join(scratch, "serve.log"), r"http://127\.0\.0\.1:\d+/")
        check("loopback only" in announced, f"pvrhost serve does not say where it listens: {announced!r}")

        chromium, socket_url = start_browser(browser, os.path.join(scratch, "browser"),
                                             os.path.join(scratch, "browser.log"))
        devtools = DevTools(socket_url)
        # The terminal's grid is taken while the page's timer and the sample's recording are there.
        grids = []
        shown = {}

        def recording_and_pictures():
            shown["rows"], shown["title"] = test_guide_page(
                devtools, page_url, server_url, options.sample, options.artefacts,
                lambda: grids.append(terminal_grid(options.pvrhost, user_dir)))
            picture_terminal(devtools, grids[0], options.artefacts)

        # Each step starts from a page of its own, so that a failing one leaves the others to run.
        failed = []
        for step in (recording_and_pictures, lambda: test_moves(devtools, page_url),
                     lambda: test_search(devtools, page_url),
                     lambda: test_loading_and_failures(devtools, page_url),
                     lambda: test_accessibility(devtools, page_url, axe_source, options.artefacts),
                     lambda: test_layout(devtools, page_url, options.sample),
                     lambda: test_keyboard(devtools, page_url),
                     lambda: test_errors_stay(devtools, page_url, server_url),
                     lambda: test_stop_asks(devtools, page_url, server_url),
                     lambda: test_recovery(devtools, options, scratch),
                     lambda: test_span(devtools, page_url),
                     lambda: test_requests(devtools, page_url),
                     lambda: test_place_in_url(devtools, page_url),
                     lambda: test_lists_and_play(devtools, page_url, server_url, options.pvrhost, user_dir),
                     lambda: test_chosen_programme_outlives_its_entry_number(devtools, page_url)):
            try:
                step()
            except TestFailure as failure:
                failed.append(str(failure))
                print(f"FAILED: {failure} (at {local_moment()})")
                devtools.intercept([])

        # SIGTERM ends pvrhost serve cleanly, as Ctrl-C does.
        serve.terminate()
        status = serve.wait(timeout=WAIT_SECONDS)
        log = open(os.path.join(scratch, "serve.log"), errors="replace").read()
        check(status == 0 and log.endswith("pvrhost: stopped serving\n"),
              f"pvrhost serve ended with status {status} after SIGTERM: {log!r}")
        if failed:
            raise TestFailure(f"{len(failed)} of the page's steps failed")
        print(f"guide page: {shown['rows']} rows as the sample's channels with their logos or initials, the"
              f" programmes on now under the now line, at 800, 1000 and 1400 px; Record, Delete timer (once"
              f" confirmed) and Stop reached the server (on {shown['title']!r}), a refused Record shows the"
              f" server's reason; back and forth, Tonight, the day picker, groups, reload and Back, search,"
              f" the loading state and a failed request behave; screenshots guide-page.png and"
              f" terminal-grid.png in {options.artefacts}")
        return 0
    except TestFailure as failure:
        print(f"FAILED: {failure} (at {local_moment()})")
        for log in ("server.log", "serve.log"):
            path = os.path.join(scratch, log)
            if os.path.exists(path):
                print(f"--- {log}\n{open(path, errors='replace').read()}")
        return 1
    finally:
        for process in (chromium, serve, server):
            stop(process)
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
