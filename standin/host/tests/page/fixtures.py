"""What the cases of the guide page share: the stand-in server, pvrhost serve and the browser
each case starts, what the sample data says, and the steps a person takes on the page."""

import base64
import datetime
import html
import json
import os
import pty
import re
import select
import shutil
import socket
import struct
import subprocess
import tempfile
import time
import unittest
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ElementTree
import zlib

from devtools import WAIT_SECONDS, DevTools, find_browser, start_browser, stop

# What run.py was given: the programs, the sample data, where the pictures go, axe-core.
options = None


def check(condition, message):
    if not condition:
        raise AssertionError(f"{message} (at {local_moment()})")


# The page's minute timer, as the page starts it: the cases run it when they want the page to
# follow the clock, rather than wait a minute.
MINUTE_TICKS = """(() => { const every = window.setInterval; window.minuteTicks = [];
  window.setInterval = (run, delay, ...rest) => { window.minuteTicks.push(run); return every(run, delay, ...rest); };
})()"""

# The window the page shows, as it draws it on the guide.
GUIDE = "document.getElementById('guide').dataset"
SHOWN = f"({{from: Number({GUIDE}.from), to: Number({GUIDE}.to)}})"
NOW = f"Number({GUIDE}.now)"


def use_zone(zone):
    """Local time is `zone` (a TZ value; None: none set) for this process and what it starts."""
    if zone is None:
        os.environ.pop("TZ", None)
    else:
        os.environ["TZ"] = zone
    time.tzset()


def seconds_of(text):
    """The API's time text as seconds since the epoch."""
    return int(datetime.datetime.fromisoformat(text).timestamp())


def categories_of_window(devtools, page_url):
    """The category of each programme of the window shown, by its key, as pvrhost's guide has it."""
    window = devtools.evaluate(SHOWN)
    guide = json.load(urllib.request.urlopen(f"{page_url}api/guide?from={window['from']}&to={window['to']}"))
    return {f"{row['channel']['uniqueId']}-{seconds_of(p['start'])}": p["genreDescription"]
            for row in guide["rows"] for p in row["programmes"]}


def on_guide(script):
    """`script` with $SHOWN for the window shown ({from, to}) and $NOW for the guide's now."""
    return script.replace("$SHOWN", SHOWN).replace("$NOW", NOW)


class PageCase(unittest.TestCase):
    """Each class of cases has a stand-in server of its own on a fresh copy of the sample data,
    pvrhost serve over the built add-on and headless Chromium, all on free loopback ports."""

    serve_arguments = ()  # more of pvrhost serve's options
    zone = None  # the TZ of the server, pvrhost and the cases' own clock texts, when not the run's
    browser_zone = None  # the browser's zone, when not the run's

    @classmethod
    def setUpClass(cls):
        if cls.zone is not None:
            cls.addClassCleanup(use_zone, os.environ.get("TZ"))
            use_zone(cls.zone)
        # A 32-bit time_t ends at 2038-01-19 03:14:07 UTC, and the sample's guide reaches a week ahead.
        if options.time_bits < 64 and time.time() > 2**31 - 1 - 7 * 24 * 3600:
            raise unittest.SkipTest(
                f"pvrhost's and the server's time_t has {options.time_bits} bits and ends at"
                f" 2038-01-19 03:14:07 UTC; the clock ({local_moment()}) is past it or within the week"
                " the sample's guide reaches ahead, which they cannot keep")
        browser = find_browser(options.browser)
        if browser is None:
            raise unittest.SkipTest("no Chromium found (chromium on PATH or PVRHOST_TEST_BROWSER);"
                                    " scripts/setup.sh installs Debian's chromium")
        check(os.path.isfile(options.axe), f"no axe-core at {options.axe}: scripts/setup.sh installs it")
        cls.options = options
        with open(options.axe) as axe:
            cls.axe_source = axe.read()
        cls.artefacts = options.artefacts
        cls.sample_dir = options.sample
        cls.pvrhost = options.pvrhost
        os.makedirs(options.artefacts, exist_ok=True)
        cls.scratch = tempfile.mkdtemp(prefix="pvrhost-page-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, ignore_errors=True)
        data = os.path.join(cls.scratch, "data")
        shutil.copytree(options.sample, data)
        add_odd_recording(data)
        cls.server, cls.server_url, _ = started_program(
            [options.standin, "--data", data, "--port", "0", "--exit-after", "300", *cls.server_arguments()],
            os.path.join(cls.scratch, "server.log"), r"http://127\.0\.0\.1:\d+/")
        cls.addClassCleanup(stop, cls.server)
        cls.user_dir = os.path.join(cls.scratch, "userdata")
        cls.serve, cls.page_url, cls.announced = started_program(
            [options.pvrhost, "--user-dir", cls.user_dir, "--server", cls.server_url, "serve", "--port", "0",
             "--exit-after", "300", *cls.serve_arguments],
            os.path.join(cls.scratch, "serve.log"), r"http://127\.0\.0\.1:\d+/")
        cls.addClassCleanup(stop, cls.serve)
        chromium, socket_url = start_browser(browser, os.path.join(cls.scratch, "browser"),
                                             os.path.join(cls.scratch, "browser.log"))
        cls.addClassCleanup(stop, chromium)
        cls.devtools = DevTools(socket_url)
        cls.addClassCleanup(cls.devtools.close)
        cls.devtools.call("Page.enable")
        cls.devtools.before_every_page(MINUTE_TICKS)
        if cls.browser_zone is not None:
            cls.devtools.call("Emulation.setTimezoneOverride", timezoneId=cls.browser_zone)

    @classmethod
    def server_arguments(cls):
        """More of the stand-in server's options."""
        return []

    def tearDown(self):
        if self.devtools.rules:
            self.devtools.intercept([])
        self.devtools.held = []


def started_program(command, log_path, pattern):
    """Starts `command` with its output in `log_path`; answers the process and the first match
    of `pattern` in its output, once the program has printed it."""
    log = open(log_path, "wb")
    process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                               env=os.environ)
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
    raise AssertionError(f"{command[0]} did not start: {text!r}")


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
        devtools.fulfil(request, 200, "image/png", png(32, 24, (30, 90, 200)))
    else:
        devtools.send_only("Fetch.failRequest", requestId=request["requestId"], errorReason="NameNotResolved")


def hold(devtools, request):
    devtools.held.append(request)


def wait_held(devtools, count, what):
    """Waits until `count` requests are held."""
    # DevTools hands over the paused requests along with its answers to other commands.
    deadline = time.monotonic() + WAIT_SECONDS
    while len(devtools.held) < count and time.monotonic() < deadline:
        devtools.evaluate("new Promise(done => setTimeout(done, 50))")
    check(len(devtools.held) >= count, f"the page did not ask for {what}")


# Counts in window.answersTaken each answer the page has read and acted on: a task queued once the
# JSON is read runs after the page's own code awaiting it.
COUNT_ANSWERS = """(() => { window.answersTaken = 0; const read = Response.prototype.json;
  Response.prototype.json = function () {
    return read.call(this).then(value => { setTimeout(() => { window.answersTaken += 1; }); return value; });
  }; })()"""


def release(devtools, index):
    """Lets the held request `index` go on."""
    request = devtools.held.pop(index)
    devtools.send_only("Fetch.continueRequest", requestId=request["requestId"])


def first_hour(moment):
    """The first hour label of a window starting at `moment`: its first whole hour."""
    local = time.localtime(moment)
    start = moment - local.tm_min * 60 - local.tm_sec
    return time.strftime("%H:%M", time.localtime(start if start == moment else start + 3600))


def answer_failure(devtools, request):
    devtools.fulfil(request, 502, "application/json", json.dumps(
        {"schema": 1, "error": {"message": "The server did not hand over its recordings.",
                                "detail": "GetRecordings answered -3 (server error)", "code": 502}}).encode())


def answer_json(status, document):
    def handle(devtools, request):
        devtools.fulfil(request, status, "application/json", json.dumps(document).encode())
    return handle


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


LOADED = ("document.body && document.body.dataset.loaded === 'true' && document.body.dataset.loading === 'false'"
          " && document.body.dataset.lists === 'loaded' && document.body.dataset.groups === 'loaded'")


# Programme boxes on the page, each as {uid, title, start, end}.
BOXES = """[...document.querySelectorAll('#rows .row')].flatMap(row =>
  [...row.querySelectorAll('.programme')].map(box => ({uid: Number(row.dataset.channelUid),
    title: box.querySelector('.title').textContent, start: Number(box.dataset.start),
    end: Number(box.dataset.end)})))"""


def show_page(devtools, url):
    """Opens `url` and waits for its guide; the page shown before is marked, so that it is not
    taken for the new one before the navigation has replaced it."""
    devtools.evaluate("window.pageLeft = true")
    devtools.call("Page.navigate", url=url)
    devtools.wait_for(f"!window.pageLeft && document.readyState === 'complete' && {LOADED}", "the guide")


def reload(devtools):
    """Reloads the page; the page shown before is marked, as show_page does."""
    devtools.evaluate("window.pageLeft = true")
    devtools.call("Page.reload")
    devtools.wait_for("!window.pageLeft && document.readyState === 'complete'", "the page reloaded")


def click_and_wait(devtools, selector, what):
    """Clicks `selector` and waits until the guide it asks for is drawn."""
    devtools.evaluate("document.body.dataset.loaded = 'false'")
    devtools.click_element(selector, what)
    devtools.wait_for(LOADED, f"the guide after {what}")


def shown_from(devtools):
    return devtools.evaluate(f"{SHOWN}.from")


def local_hour_of(moment, hour, days_later=0):
    """`hour`:00 local time of the day that holds `moment`, or of a day `days_later`."""
    local = time.localtime(moment)
    return int(time.mktime((local.tm_year, local.tm_mon, local.tm_mday + days_later, hour, 0, 0, 0, 0, -1)))


def check_layout(devtools, width, what):
    """At `width` pixels: no sideways scrolling, every button there to see and press, the grid of
    a usable width with every longer programme's title whole, and the now label clear of the
    hours."""
    set_width(devtools, width)
    found = devtools.evaluate(on_guide(
        """(() => {
          const width = document.documentElement.clientWidth;
          const cut = [...document.querySelectorAll('button')]
            .filter(b => b.offsetParent !== null && !b.closest('dialog'))
            .map(b => ({text: b.textContent.trim() || b.title, r: b.getBoundingClientRect()}))
            .filter(({r}) => r.left < 0 || r.right > width + 0.5 || r.width < 4)
            .map(({text, r}) => `${text} at ${Math.round(r.left)}-${Math.round(r.right)}`);
          const track = document.querySelector('#rows .row .track').getBoundingClientRect();
          const shown = $SHOWN;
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
        })()"""))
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


def open_programme_to_come(devtools):
    """Clicks the box of a programme still to come that no timer records and whose title no timer
    has (so that the record list tells the new one apart), as a person does; answers the
    programme ({uid, start, title}) and the selector of its box once its panel is open."""
    target = devtools.evaluate(on_guide(
        """(() => {
          const now = $NOW;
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
        })()"""))
    check(target is not None, "the guide shows no programme still to come to record")
    box = (f"#rows .row[data-channel-uid='{target['uid']}'] "
           f".programme[data-start='{target['start']}']")
    devtools.click_element(box, f"the box of {target['title']!r}")
    devtools.wait_for(
        f"document.getElementById('details-title').textContent === {json.dumps(target['title'])}",
        f"the panel of {target['title']!r}")
    return target, box


AXE_WIDTHS = (360, 400, 1000, 1920)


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
    # The guide drawn is the one asked for at this width, with as many hours as the width holds.
    devtools.wait_for(f"window.innerWidth === {width} && {LOADED} &&"
                      f" {GUIDE}.width === String(document.documentElement.clientWidth)",
                      f"the guide at {width} px")


def focused(devtools):
    return devtools.evaluate(
        """(e => e ? {key: e.dataset.key || '', id: e.id, tag: e.tagName, programme: e.classList.contains('programme'),
          inPanel: Boolean(e.closest('#details')), uid: e.closest('.row')?.dataset.channelUid || '',
          start: Number(e.dataset.start || 0), text: e.textContent} : null)(document.activeElement)""")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def span_of(now):
    """The guide's span the test gives the page: from a day back to a day and three hours ahead."""
    return {"from": now - day_seconds, "to": now + day_seconds + 3 * 3600}


day_seconds = 86400


# A recording whose length is not whole minutes: 159 min 59 s.
ODD_RECORDING = ("Late Film", 9599)


def add_odd_recording(data):
    """Adds ODD_RECORDING, finished yesterday, to the records a fresh data directory starts with."""
    path = os.path.join(data, "sample-records.xml")
    with open(path) as records:
        text = records.read()
    title, length = ODD_RECORDING
    line = f'  <record title="{title}" channel_id="107" start="-1d 22:30" duration="{length}" status="Finished"/>\n'
    with open(path, "w") as records:
        records.write(text.replace("</sample-records>", line + "</sample-records>"))


def shifted_entries(devtools, request):
    """The guide as pvrhost has it, with every entry number two further on: what the page gets
    once the add-on's window has moved on while the page stays open."""
    guide = json.load(urllib.request.urlopen(request["request"]["url"]))
    for row in guide["rows"]:
        for programme in row["programmes"]:
            programme["broadcastId"] += 2
    devtools.fulfil(request, 200, "application/json", json.dumps(guide).encode())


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

