#!/usr/bin/env python3
"""The guide page of pvrhost serve in a real browser.

Starts the stand-in Quellvar server on a copy of its sample data and pvrhost serve over the built
add-on, both on free loopback ports, and drives headless Chromium through its DevTools protocol:
the page must show a row per sample channel with the programme on now under the now line, and a
click on Record in a programme's panel must put a timer on the page and in the server's record
list. Screenshots of the page and of pvrhost grid in a terminal are left in the artefact
directory. Exits 77 (skipped) only when no browser is there to run.
"""

import argparse
import base64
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
    def __init__(self, url):
        self.connection = WebSocket(url)
        self.last_id = 0

    def call(self, method, **params):
        self.last_id += 1
        self.connection.send(json.dumps({"id": self.last_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.connection.receive())
            if message.get("id") == self.last_id:
                if "error" in message:
                    raise TestFailure(f"{method} failed: {message['error']}")
                return message["result"]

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
        box = self.wait_for(
            f"(() => {{ const e = document.querySelector({json.dumps(selector)});"
            " if (!e || e.offsetParent === null) return null;"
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


def programme_on_at(sample_dir, channel_id, moment):
    """The title the sample schedule has on at `moment`, local time: the last one started."""
    root = ElementTree.parse(os.path.join(sample_dir, "schedule.xml")).getroot()
    local = time.localtime(moment)
    minute = local.tm_hour * 60 + local.tm_min
    for channel in root.iter("channel"):
        if int(channel.get("id")) == channel_id:
            title = None
            for programme in channel.iter("program"):
                hours, minutes = map(int, programme.get("at").split(":"))
                if hours * 60 + minutes <= minute:
                    title = programme.get("title")
            return title
    return None


def server_records(server_url):
    """The stand-in server's record list, as the add-on reads it."""
    records = ElementTree.fromstring(urllib.request.urlopen(server_url + "xbmc.pvr/records").read())
    return [record.attrib for record in records.iter("record")]


def press(devtools, selector, button, result_id, entry):
    """Clicks the button `selector`; the page must say that `entry` answered no error in the
    element `result_id`."""
    devtools.click_element(selector, f"the {button} button")
    result = devtools.wait_for(
        f"(t => /{entry} answered|Failed/.test(t) ? t : null)"
        f"(document.getElementById({json.dumps(result_id)}).textContent)",
        f"the result of {button}")
    check(f"{entry} answered 0 (no error)" in result, f"{button} answered {result!r}")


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

def test_guide_page(devtools, page_url, server_url, sample_dir, artefacts, while_recorded):
    devtools.call("Page.enable")
    devtools.call("Page.navigate", url=page_url)
    devtools.wait_for("document.body && document.body.dataset.loaded === 'true'", "the guide")

    # A row per sample channel, in line-up order.
    rows = devtools.evaluate(
        "[...document.querySelectorAll('#rows .row')].map(row => ({uid: Number(row.dataset.channelUid),"
        " name: row.querySelector('.name').textContent}))")
    expected = [{"uid": uid, "name": name} for uid, name in sample_channels(sample_dir)]
    check(rows == expected, f"the rows are {rows}, not the sample's {expected}")

    # On every row the programme on now is the schedule's, under the now line, where its start
    # time puts it in the window.
    now = devtools.evaluate("seconds(view.guide.now)")
    placed = devtools.evaluate(
        """(() => {
          const now = seconds(view.guide.now);
          return [...document.querySelectorAll('#rows .row')].map(row => {
            const track = row.querySelector('.track').getBoundingClientRect();
            const line = row.querySelector('.now-mark').getBoundingClientRect();
            const box = [...row.querySelectorAll('.programme')].find(
              b => Number(b.dataset.start) <= now && now < Number(b.dataset.end));
            if (!box) return {uid: Number(row.dataset.channelUid), title: null};
            const shown = box.getBoundingClientRect();
            const start = Math.max(Number(box.dataset.start), view.from);
            return {uid: Number(row.dataset.channelUid),
                    title: box.lastChild.textContent,
                    onNowClass: box.classList.contains('on-now'),
                    lineInside: shown.left <= line.left && line.left <= shown.right,
                    leftError: Math.abs(shown.left - track.left
                                        - (start - view.from) / (view.to - view.from) * track.width)};
          });
        })()""")
    for entry in placed:
        wanted = programme_on_at(sample_dir, entry["uid"], now)
        check(entry["title"] == wanted,
              f"channel {entry['uid']} shows {entry['title']!r} on now, the schedule has {wanted!r}")
        check(entry["onNowClass"] and entry["lineInside"],
              f"the now line is not on {wanted!r} of channel {entry['uid']}: {entry}")
        check(entry["leftError"] < 2, f"{wanted!r} of channel {entry['uid']} is out of its place: {entry}")

    # Record a programme still to come: click it, then Record in its panel.
    target = devtools.evaluate(
        """(() => {
          const now = seconds(view.guide.now);
          // A title no timer has yet, so that the record list tells the new one apart.
          const taken = new Set([...document.querySelectorAll('#timers tbody tr')]
                                .map(r => r.children[3] && r.children[3].textContent));
          for (const row of document.querySelectorAll('#rows .row')) {
            for (const box of row.querySelectorAll('.programme')) {
              if (Number(box.dataset.start) > now + 60 && !box.dataset.recordId
                  && !taken.has(box.lastChild.textContent)
                  && box.getBoundingClientRect().width > 40) {
                const r = box.getBoundingClientRect();
                return {uid: Number(row.dataset.channelUid), start: Number(box.dataset.start),
                        title: box.lastChild.textContent, x: r.x + r.width / 2, y: r.y + r.height / 2};
              }
            }
          }
          return null;
        })()""")
    check(target is not None, "the guide shows no programme still to come to record")
    devtools.click(target["x"], target["y"])
    devtools.wait_for(
        f"document.getElementById('details-title').textContent === {json.dumps(target['title'])}",
        f"the panel of {target['title']!r}")
    press(devtools, "#record", "Record", "result", "AddTimer")

    box = (f"#rows .row[data-channel-uid='{target['uid']}'] "
           f".programme[data-start='{target['start']}']")
    devtools.wait_for(f"document.querySelector({json.dumps(box)}).classList.contains('timer-scheduled')",
                      f"the timer on {target['title']!r}")
    listed = devtools.wait_for(
        f"[...document.querySelectorAll('#timers tbody tr')].find(r => r.children[3]"
        f" && r.children[3].textContent === {json.dumps(target['title'])})?.children[0].textContent",
        f"{target['title']!r} among the timers")
    check(listed == "scheduled", f"the timer of {target['title']!r} is listed as {listed!r}")

    matching = [r for r in server_records(server_url)
                if r["title"] == target["title"] and int(r["channel_id"]) == target["uid"]]
    check(len(matching) == 1 and matching[0]["status"] == "Wait",
          f"the server's record list has {matching} for {target['title']!r}")

    height = devtools.evaluate("document.documentElement.scrollHeight")
    devtools.screenshot(os.path.join(artefacts, "guide-page.png"), 1400, height)
    while_recorded()

    # The panel deletes the new timer (DeleteTimer); the timers list cancels the recording the
    # sample has running (UpdateTimer).
    press(devtools, "#delete", "Delete timer", "result", "DeleteTimer")
    devtools.wait_for(f"!document.querySelector({json.dumps(box)}).dataset.recordId",
                      f"{target['title']!r} without its timer")
    press(devtools, "#timers tbody tr td.state-recording ~ td button", "Cancel", "status", "UpdateTimer")

    statuses = {r["title"]: r["status"] for r in server_records(server_url)}
    check(target["title"] not in statuses, f"the deleted timer is still in the record list: {statuses}")
    check(statuses.get("Parliament Live") == "Finished",
          f"the cancelled recording is {statuses.get('Parliament Live')!r} in the record list")
    return len(rows), target["title"]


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
    options = parser.parse_args()

    browser = find_browser(options.browser)
    if browser is None:
        print("SKIPPED: no Chromium found (chromium on PATH or PVRHOST_TEST_BROWSER); "
              "scripts/setup.sh installs Debian's chromium")
        return SKIPPED

    os.makedirs(options.artefacts, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="pvrhost-page-")
    server = serve = chromium = None
    try:
        data = os.path.join(scratch, "data")
        shutil.copytree(options.sample, data)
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
        rows, title = test_guide_page(devtools, page_url, server_url, options.sample, options.artefacts,
                                      lambda: grids.append(terminal_grid(options.pvrhost, user_dir)))
        picture_terminal(devtools, grids[0], options.artefacts)

        # SIGTERM ends pvrhost serve cleanly, as Ctrl-C does.
        serve.terminate()
        status = serve.wait(timeout=WAIT_SECONDS)
        log = open(os.path.join(scratch, "serve.log"), errors="replace").read()
        check(status == 0 and log.endswith("pvrhost: stopped serving\n"),
              f"pvrhost serve ended with status {status} after SIGTERM: {log!r}")
        print(f"guide page: {rows} rows as the sample's channels, the programmes on now under the now"
              f" line; Record, Delete timer and Cancel reached the server (on {title!r}); screenshots guide-page.png and"
              f" terminal-grid.png in {options.artefacts}")
        return 0
    except TestFailure as failure:
        print(f"FAILED: {failure}")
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
