"""Moving in time and between groups, searching, and the place kept in the URL."""

import unittest

from fixtures import *  # noqa: F401,F403


class Place(PageCase):
    def test_moves(self):
        """Back and forth, Tonight, the day picker, the groups and the URL that keeps the place."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        at_first = devtools.evaluate(BOXES)
        start = shown_from(devtools)
        check(at_first, "the guide of now shows no programmes")
        for step in range(1, 8):
            click_and_wait(devtools, "#moves [data-move='1h']", f"Hour ▶ number {step}")
            check(devtools.evaluate(BOXES), f"Hour ▶ {step} times shows no programmes")
        click_and_wait(devtools, "#moves [data-move='0']", "Now")
        # The current window, unless the clock has passed a half hour meanwhile.
        check(devtools.evaluate(BOXES) == at_first or (shown_from(devtools) != start and devtools.evaluate(BOXES)),
              "Now after Hour ▶ ×7 does not show the programmes of now")
        if shown_from(devtools) != start:
            start, at_first = shown_from(devtools), devtools.evaluate(BOXES)
        click_and_wait(devtools, "#moves [data-move='1d']", "Day ▶▶")
        check(devtools.evaluate(BOXES), "Day ▶▶ shows no programmes")
        click_and_wait(devtools, "#moves [data-move='-1d']", "◀◀ Day")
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
        reload(devtools)
        devtools.wait_for(f"document.readyState === 'complete' && {LOADED} && document.querySelector('#groups [aria-pressed=true]') !== null",
                          "the guide after a reload")
        kept = devtools.evaluate(f"({{from: {SHOWN}.from, group: document.querySelector('#groups [aria-pressed=true]').dataset.group,"
                                 f" rows: document.querySelectorAll('#rows .row').length}})")
        check(kept == {"from": tonight, "group": "Sport", "rows": 3}, f"a reload loses the place: {kept}")
        devtools.evaluate("document.body.dataset.loaded = 'false'; history.back()")
        devtools.wait_for(f"{LOADED} && document.querySelectorAll('#rows .row').length === 12", "the guide after Back")
        check(shown_from(devtools) == tonight, "Back from the group does not go back to all channels tonight")

        # The day picker: the same time of day on the day picked.
        devtools.evaluate(on_guide(
            """(() => { const picker = document.getElementById('day');
              const next = new Date($SHOWN.from * 1000); next.setDate(next.getDate() + 1);
              picker.value = `${next.getFullYear()}-${String(next.getMonth() + 1).padStart(2, '0')}-${String(next.getDate()).padStart(2, '0')}`;
              document.body.dataset.loaded = 'false';
              picker.dispatchEvent(new Event('change')); })()"""))
        devtools.wait_for(LOADED, "the guide of the day picked")
        picked = shown_from(devtools)
        check(picked == local_hour_of(tonight, 18, days_later=1),
              f"the day picker shows {time.ctime(picked)}, not the next day at 18:00")
        check(devtools.evaluate(BOXES), "the day picked shows no programmes")

    def test_only_the_newest_guide_lands(self):
        """Two quick moves: the answer for the window left behind never replaces the one moved to,
        whichever comes first, and the page shows that it loads until the newest has come."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        devtools.evaluate(COUNT_ANSWERS)
        taken = 0
        for order in ("the older answer first", "the newer answer first"):
            devtools.intercept([("/api/guide", hold)])
            froms = []
            for step in (1, 2):
                devtools.click_element("#moves [data-move='1h']", "Hour ▶")
                wait_held(devtools, step, f"the guide of Hour ▶ number {step}")
                froms.append(int(urllib.parse.parse_qs(devtools.evaluate("location.search")[1:])["from"][0]))
            check(froms[1] == froms[0] + 3600, f"two presses of Hour ▶ ask for the windows from {froms}")
            first = 0 if order == "the older answer first" else 1
            release(devtools, first)
            taken += 1
            devtools.wait_for(f"window.answersTaken >= {taken}", f"{order}: the first answer read")
            shown = devtools.evaluate(f"({{loading: document.body.dataset.loading, from: {SHOWN}.from}})")
            if first == 0:
                check(shown["loading"] == "true" and shown["from"] != froms[0],
                      f"{order}: the answer for the window left behind is drawn, or the page stops loading: {shown}")
            else:
                check(shown["loading"] == "false" and shown["from"] == froms[1],
                      f"{order}: the newest window is not drawn once its answer came: {shown}")
            release(devtools, 0)
            taken += 1
            devtools.wait_for(f"window.answersTaken >= {taken}", f"{order}: the second answer read")
            devtools.intercept([])
            shown = devtools.evaluate(f"({{loading: document.body.dataset.loading, from: {SHOWN}.from}})")
            check(shown == {"loading": "false", "from": froms[1]},
                  f"{order}: once both answers came the page shows {shown}, not the window from {froms[1]}")

    def test_a_move_goes_on_from_the_window_drawn_after_the_clock_passed_a_half_hour(self):
        """The window of now, drawn before the clock passed a half hour: Hour ▶ moves an hour on
        from the window the user sees, not from the half hour the clock has reached since."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        start = shown_from(devtools)
        # The page's clock runs 30 minutes on; pvrhost's and the server's stay where they are.
        devtools.evaluate("(() => { const real = Date.now; Date.now = () => real() + 1800 * 1000; })()")
        click_and_wait(devtools, "#moves [data-move='1h']", "Hour ▶")
        check(shown_from(devtools) == start + 3600,
              f"Hour ▶ from the window drawn at {time.ctime(start)} shows {time.ctime(shown_from(devtools))}")

    def test_a_move_takes_the_place_of_the_history_entry(self):
        """Moves in time keep one entry of the browser's history; opening a programme adds one,
        which Back closes, back at the window moved to."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        entries = devtools.evaluate("history.length")
        for selector in ("[data-move='1h']", "[data-move='1h']", "[data-move='1d']",
                         "[data-move='-1d']", "[data-move='0']"):
            click_and_wait(devtools, f"#moves {selector}", selector)
        click_and_wait(devtools, "#tonight", "Tonight")
        moved = devtools.evaluate("({entries: history.length, search: location.search})")
        check(moved["entries"] == entries, f"six moves made {moved['entries'] - entries} entries of the history")
        devtools.click_element("#rows .programme", "a programme")
        devtools.wait_for("!document.getElementById('details').hidden", "its panel")
        opened = devtools.evaluate("history.length")
        check(opened == entries + 1, f"opening a programme made {opened - entries} entries of the history")
        devtools.evaluate("history.back()")
        devtools.wait_for("document.getElementById('details').hidden", "the panel closed by Back")
        check(devtools.evaluate("location.search") == moved["search"],
              f"Back from the panel shows {devtools.evaluate('location.search')}, not {moved['search']}")

    def test_search(self):
        """Search finds programmes to come by title and by description; a result opens its place."""
        devtools, page_url = self.devtools, self.page_url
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

    def test_place_in_url(self):
        """The search and the opened programme stand in the URL: a reload and Back keep them. Search
        results name the group searched in, and all of them can be shown."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        devtools.evaluate("document.getElementById('search').value = 'kepler'")
        devtools.click_element("#search-form button", "Search")
        devtools.wait_for("document.querySelector('#search-results .found') !== null", "the results for kepler")
        check("q=kepler" in devtools.evaluate("location.search"), "the URL does not keep the search")
        reload(devtools)
        kept = devtools.wait_for(f"{LOADED} && document.querySelector('#search-results .found') !== null &&"
                                 " {text: document.getElementById('search').value,"
                                 " found: document.querySelector('#search-results .found .title').textContent}",
                                 "the search after a reload")
        check(kept == {"text": "kepler", "found": "Space Station Kepler"}, f"a reload keeps the search as {kept}")
        heading = devtools.evaluate("document.getElementById('search-heading').textContent")
        check("in all channels" in heading, f"the results do not name where they searched: {heading!r}")

        # A programme that goes on for ten minutes more, so that the window of now after the
        # reload, which a half hour passed meanwhile may have moved, still holds it.
        box = devtools.evaluate("(b => ({key: b.dataset.key, title: b.querySelector('.title').textContent}))"
                                "([...document.querySelectorAll('#rows .programme:not(.past)')]"
                                ".find(b => Number(b.dataset.end) > Date.now() / 1000 + 600))")
        devtools.click_element(f"#rows .programme[data-key='{box['key']}']", "a programme")
        devtools.wait_for("!document.getElementById('details').hidden", "its panel")
        check(f"open={box['key']}" in devtools.evaluate("location.search"), "the URL does not keep the opened programme")
        devtools.evaluate("document.body.dataset.loaded = 'false'")
        reload(devtools)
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

    def test_requests(self):
        """Moving in time asks only for the guide; the timers and recordings are asked for on demand."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        devtools.log_requests()
        for selector in ("[data-move='1h']", "[data-move='1h']", "[data-move='-1d']", "[data-move='0']"):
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

    def test_span(self):
        """The day picker and Day ▶▶ stay within the guide's programmes, the page says where they
        begin and end, and a time outside them says so."""
        devtools, page_url = self.devtools, self.page_url
        now = int(time.time())
        given = span_of(now)

        def with_span(devtools, request):
            # pvrhost's own answer, with the span the test gives.
            guide = json.load(urllib.request.urlopen(request["request"]["url"]))
            guide["span"] = {key: time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(value)) + "+00:00"
                             for key, value in given.items()}
            devtools.fulfil(request, 200, "application/json", json.dumps(guide).encode())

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
        click_and_wait(devtools, "#moves [data-move='1d']", "Day ▶▶")
        check(devtools.evaluate("document.querySelector(\"#moves [data-move='1d']\").disabled"),
              "Day ▶▶ goes on past the guide's end")
        check(not devtools.evaluate("document.querySelector(\"#moves [data-move='-1d']\").disabled"),
              "◀◀ Day is off within the guide")
        devtools.evaluate("document.body.dataset.loaded = 'false'")
        devtools.evaluate("window.pageLeft = true")
        devtools.call("Page.navigate", url=f"{page_url}?from={given['to'] + 2 * day_seconds}")
        devtools.wait_for(f"!window.pageLeft && document.readyState === 'complete' && {LOADED}", "the guide after the span")
        said = devtools.evaluate("document.getElementById('span').textContent")
        check("outside" in said, f"a time after the guide's end says {said!r}")
        devtools.intercept([])


def summer_from_tomorrow():
    """A zone three hours behind UTC whose summer time (an hour more) starts at 02:00 tomorrow and
    ends three days later, so that the guide's week holds a change whatever the date."""
    # Today as the zone has it before its change: three hours behind UTC.
    today = (datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(hours=3)).date()
    tomorrow = today + datetime.timedelta(days=1)
    ends = tomorrow + datetime.timedelta(days=3)
    # POSIX's zero-based day of the year, leap days counted.
    return f"AAA3BBB,{tomorrow.timetuple().tm_yday - 1}/2,{ends.timetuple().tm_yday - 1}/2"


class ZoneOfPvrhost(PageCase):
    """pvrhost, the add-on and the server in a zone whose clocks change tomorrow; the browser in
    another zone."""

    zone = summer_from_tomorrow()
    browser_zone = "Asia/Tokyo"

    def test_times_are_drawn_in_pvrhosts_zone_and_named(self):
        """The hours, the programmes' times and the window are pvrhost's local times, and the page
        names the zone."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        shown = devtools.evaluate(on_guide(
            """({from: $SHOWN.from, hour: document.querySelector('#hours .hour').textContent,
                 zone: document.getElementById('zone').textContent,
                 boxes: [...document.querySelectorAll('#rows .programme')].slice(0, 12).map(b =>
                   ({start: Number(b.dataset.start), time: b.querySelector('.time').textContent}))})"""))
        check(shown["hour"] == first_hour(shown["from"]), f"the first hour of the grid reads {shown['hour']}, "
              f"pvrhost's clock {first_hour(shown['from'])}")
        for box in shown["boxes"]:
            check(box["time"] == time.strftime("%H:%M", time.localtime(box["start"])),
                  f"a programme at {time.ctime(box['start'])} in pvrhost's zone reads {box['time']}")
        check("AAA" in shown["zone"] and "UTC−03:00" in shown["zone"], f"the page names the zone as {shown['zone']!r}")

    def test_a_day_is_a_calendar_day(self):
        """Day ▶▶ from 20:00 today goes to 20:00 tomorrow across the change of the clocks, and
        ◀◀ Day back to 20:00 today."""
        devtools, page_url = self.devtools, self.page_url
        evening = local_hour_of(time.time(), 20)
        show_page(devtools, f"{page_url}?from={evening}")
        click_and_wait(devtools, "#moves [data-move='1d']", "Day ▶▶")
        later = shown_from(devtools)
        check(later == local_hour_of(time.time(), 20, days_later=1) and later - evening == 23 * 3600,
              f"Day ▶▶ from {time.ctime(evening)} goes to {time.ctime(later)}")
        click_and_wait(devtools, "#moves [data-move='-1d']", "◀◀ Day")
        check(shown_from(devtools) == evening, f"◀◀ Day goes back to {time.ctime(shown_from(devtools))}")


if __name__ == "__main__":
    unittest.main()
