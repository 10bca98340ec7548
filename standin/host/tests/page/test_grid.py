"""The grid: a row per channel with the programme on now under the now line, its layout at each width, the keyboard and axe-core."""

import unittest

from fixtures import *  # noqa: F401,F403


class GuideGrid(PageCase):
    def test_rows_logos_and_the_programme_on_now(self):
        """A row per sample channel with its logo (or its initials when the logo cannot be
        loaded) and the programme on now under the now line; the timers' states explained; no
        sideways scrolling at 800, 1000 and 1400 px."""
        devtools, page_url, sample_dir = self.devtools, self.page_url, self.sample_dir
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
        now = devtools.evaluate(NOW)
        placed = devtools.evaluate(on_guide(
            """(() => {
              const now = $NOW;
              const shown = $SHOWN;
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
                        start: Number(box.dataset.start),
                        onNowClass: box.classList.contains('on-now'),
                        lineInside: shownBox.left <= line.left && line.left <= shownBox.right,
                        leftError: Math.abs(shownBox.left - track.left
                                            - (start - shown.from) / (shown.to - shown.from) * track.width)};
              });
            })()"""))
        for entry in placed:
            wanted = programme_on_at(sample_dir, entry["uid"], now)
            check(entry["title"] == wanted,
                  f"channel {entry['uid']} shows {entry['title']!r} on now, the schedule has {wanted!r}")
            check(entry["onNowClass"] and entry["lineInside"],
                  f"the now line is not on {wanted!r} of channel {entry['uid']}: {entry}")
            check(entry["leftError"] < 2, f"{wanted!r} of channel {entry['uid']} is out of its place: {entry}")
            check(entry["time"] == time.strftime("%H:%M", time.localtime(entry["start"])),
                  f"{wanted!r} does not show its start time: {entry}")

        for width in (800, 1000, 1400):
            check_layout(devtools, width, "the guide")

    def test_the_minute_moves_the_now_line_and_keeps_the_grid(self):
        """Once a minute the page follows the clock: the now line moves to pvrhost's new moment,
        and the grid, whose programmes are the same, is not built again."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        before = devtools.evaluate(f"window.kept = document.querySelector('#rows .programme'); Number({GUIDE}.now)")
        devtools.evaluate("document.body.dataset.loaded = 'false'; minuteTicks.forEach(tick => tick())")
        devtools.wait_for(LOADED, "the guide the minute asked for")
        after = devtools.evaluate(on_guide(
            """({kept: document.contains(window.kept), now: $NOW,
                 lines: [...document.querySelectorAll('#rows .row')].every(row => row.querySelectorAll('.now-mark').length === 1),
                 label: document.querySelector('#hours .now-label')?.textContent})"""))
        check(after["kept"] and after["now"] >= before and after["lines"]
              and after["label"] == "now " + time.strftime("%H:%M", time.localtime(after["now"])),
              f"after the minute's load the page shows {after}; the moment was {before}")

    def test_the_keyboard_reaches_the_guide_and_its_edges(self):
        """The first Tab stop skips to the guide; ArrowRight on the last programme in view moves the
        window on an hour, ArrowLeft on the first back."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        set_width(devtools, 1000)
        devtools.evaluate("document.activeElement.blur(); window.scrollTo(0, 0)")
        devtools.press_key("Tab")
        skip = devtools.evaluate("document.activeElement.textContent")
        devtools.press_key("Enter")
        first = focused(devtools)
        check(skip == "Skip to the guide" and first and first["programme"],
              f"the first Tab stop is {skip!r}, and Enter on it reaches {first}")
        start = shown_from(devtools)
        devtools.press_key("End")
        last = focused(devtools)
        devtools.evaluate("document.body.dataset.loaded = 'false'")
        devtools.press_key("ArrowRight")
        devtools.wait_for(f"{LOADED} && {SHOWN}.from === {start + 3600}", "the window an hour on")
        on = focused(devtools)
        check(on and on["programme"] and on["uid"] == last["uid"] and on["start"] >= last["start"],
              f"ArrowRight on the last programme in view, {last}, goes to {on}")
        devtools.press_key("Home")
        devtools.evaluate("document.body.dataset.loaded = 'false'")
        devtools.press_key("ArrowLeft")
        devtools.wait_for(f"{LOADED} && {SHOWN}.from === {start}", "the window an hour back")
        back = focused(devtools)
        check(back and back["programme"] and back["uid"] == last["uid"], f"ArrowLeft on the first programme goes to {back}")

    def test_the_panel_as_a_sheet_keeps_the_tab_key_inside(self):
        """Where the panel is a sheet over the guide's foot, Tab and Shift+Tab go round inside it."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        set_width(devtools, 1000)
        open_programme_to_come(devtools)
        for shift in (False, True):
            places = []
            for _ in range(8):
                devtools.press_key("Tab", shift=shift)
                places.append(focused(devtools))
            outside = [place for place in places if not (place and place["inPanel"])]
            check(not outside, f"{'Shift+' if shift else ''}Tab in the sheet reaches {outside}")

    def test_escape_after_a_search_result_goes_back_to_it(self):
        """On a phone, Escape closes the panel a search result opened, and the focus goes back to it."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        set_width(devtools, 360, 800)
        devtools.evaluate("document.getElementById('search').value = 'kepler'")
        devtools.click_element("#search-form button", "Search")
        devtools.evaluate("document.body.dataset.loaded = 'false'")
        devtools.click_element("#search-results .found", "the first result")
        devtools.wait_for(f"{LOADED} && !document.getElementById('details').hidden", "the result's panel")
        devtools.press_key("Escape")
        devtools.wait_for("document.getElementById('details').hidden", "the panel closed by Escape")
        holder = devtools.evaluate("document.activeElement.className || document.activeElement.tagName")
        check(holder == "found", f"after Escape the focus is on {holder}, not the search result")

    def test_a_phone_shows_whole_titles_each_time_once_and_the_categories_shown(self):
        """At 360 and 400 px a search result's title has the width of its line, a label names a
        time once, and the legend names the categories of the programmes listed."""
        devtools, page_url = self.devtools, self.page_url
        evening = local_hour_of(time.time(), 20, days_later=1)
        show_page(devtools, f"{page_url}?from={evening}")
        devtools.evaluate("document.getElementById('search').value = 'ocean'")
        devtools.click_element("#search-form button", "Search")
        devtools.wait_for("document.querySelector('#search-results .found') !== null", "the results for ocean")
        for width in (360, 400):
            set_width(devtools, width, 800)
            categories_of = categories_of_window(devtools, page_url)
            shown = devtools.evaluate(
                """({titles: [...document.querySelectorAll('#search-results .found')].map(f =>
                      f.querySelector('.title').getBoundingClientRect().width / f.getBoundingClientRect().width),
                    labels: [...document.querySelectorAll('#now-next .when')].map(w => w.textContent),
                    keys: [...document.querySelectorAll('#now-next .now-next-programme')].map(b => b.dataset.key),
                    legend: [...document.querySelectorAll('#legend li')].map(li => li.textContent)})""")
            check(shown["titles"] and min(shown["titles"]) > 0.8, f"at {width} px the results' titles have {shown['titles']} of their lines")
            twice = [label for label in shown["labels"] if len(set(re.findall(r"\d\d:\d\d", label))) < len(re.findall(r"\d\d:\d\d", label))]
            check(not twice, f"at {width} px labels name a time twice: {twice}")
            listed = {categories_of[key] for key in shown["keys"] if categories_of[key]}
            check(set(shown["legend"]) == listed, f"at {width} px the legend names {shown['legend']}, the list shows {listed}")

    def test_a_phone_keeps_the_header_short(self):
        """At 360 and 400 px the header takes less than a quarter of the window's height: the
        groups stand in one row, and the day picker, named Day, needs no word beside it."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        for width in (360, 400):
            set_width(devtools, width, 800)
            header = devtools.evaluate(
                """({height: document.querySelector('header').getBoundingClientRect().height,
                    rows: new Set([...document.querySelectorAll('#groups button')].map(b => Math.round(b.getBoundingClientRect().top))).size,
                    day: document.getElementById('day').labels[0].textContent.trim()})""")
            check(header["height"] < 800 / 4 and header["rows"] == 1 and header["day"] == "Day",
                  f"at {width} px the header is {header}")

    def test_layout(self):
        """More hours on wider pages; below 600 px a list of now and next and no sideways scrolling;
        the hours stay in view while the grid scrolls; past programmes dimmed; a colour per category
        with its legend."""
        devtools, page_url, sample_dir = self.devtools, self.page_url, self.sample_dir
        show_page(devtools, page_url)
        hours = {}
        for width in (1000, 1400, 1920):
            set_width(devtools, width)
            hours[width] = devtools.evaluate(f"Number({GUIDE}.hours)")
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
            now = devtools.evaluate(NOW)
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
        click_and_wait(devtools, "#moves [data-move='-1h']", "◀ Hour")
        click_and_wait(devtools, "#moves [data-move='-1h']", "◀ Hour")
        # Each box's category as pvrhost's guide of the window shown has it.
        categories_of = categories_of_window(devtools, page_url)
        shown = devtools.evaluate(on_guide(
            """(() => { const now = $NOW;
              const boxes = [...document.querySelectorAll('#rows .programme')].map(b => ({
                ended: Number(b.dataset.end) <= now, background: getComputedStyle(b).backgroundColor,
                colour: getComputedStyle(b).boxShadow, key: b.dataset.key}));
              const legend = [...document.querySelectorAll('#legend li')].map(li => ({name: li.textContent,
                colour: getComputedStyle(li.querySelector('.swatch')).backgroundColor}));
              return {boxes, legend}; })()"""))
        for box in shown["boxes"]:
            box["category"] = categories_of[box["key"]]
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

    def test_keyboard(self):
        """Every programme is named by channel, time, title and state; one Tab stop into the grid,
        the arrow keys inside it; Enter opens a programme's panel with the focus in it, Escape
        closes it and the focus goes back; the timers are a few Tabs away."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        set_width(devtools, 1400)
        names = devtools.evaluate(
            """[...document.querySelectorAll('#rows .row')].flatMap(row => {
              const channel = row.querySelector('.name').textContent;
              return [...row.querySelectorAll('.programme')].map(b => ({label: b.getAttribute('aria-label') || '',
                channel, start: Number(b.dataset.start), title: b.querySelector('.title').textContent,
                timer: Boolean(b.dataset.recordId), mark: b.querySelector('.mark')?.getAttribute('aria-hidden')}));
            })""")
        for name in names:
            name["time"] = time.strftime("%H:%M", time.localtime(name["start"]))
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

    def test_accessibility(self):
        """At 360, 400, 1000 and 1920 px axe-core finds no violation of serious or critical impact, with the
        guide, with a programme's panel open, with the question before a Delete and with an error
        showing; the results are left in axe-results.json."""
        devtools, page_url, axe_source, artefacts = self.devtools, self.page_url, self.axe_source, self.artefacts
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
            # An error showing: the timers' Delete refused; then the question before a Delete.
            devtools.intercept([("/api/timers/", answer_json(502, {"schema": 1, "error": {
                "message": "The server did not answer.", "detail": "DeleteTimer answered -3 (server error)",
                "code": 502}}))])
            devtools.evaluate("document.querySelector('#timers tbody tr[data-record-id] button:last-child').click()")
            devtools.wait_for("document.getElementById('confirm').open", "the question before deleting")
            found[f"{width} px with the question"] = axe_violations(devtools, axe_source)
            devtools.evaluate("document.getElementById('confirm-delete').click()")
            finished(devtools, "timers-result", "the refused Delete", "")
            devtools.intercept([])
            found[f"{width} px with an error"] = axe_violations(devtools, axe_source)
            devtools.evaluate("document.querySelector('#timers-result .dismiss').click()")
        with open(os.path.join(artefacts, "axe-results.json"), "w") as results:
            json.dump(found, results, indent=1)
        grave = {shown: [v for v in violations if v["impact"] in ("serious", "critical")]
                 for shown, violations in found.items()}
        check(not any(grave.values()), f"axe-core finds violations of serious or critical impact: {grave}")


if __name__ == "__main__":
    unittest.main()
