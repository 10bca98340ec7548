"""The timers and recordings with their Play links, and the recordings' lengths as the command line has them."""

import unittest

from fixtures import *  # noqa: F401,F403


class Lists(PageCase):
    def test_lists_and_play(self):
        """The channels and recordings have Play links to their streams; a recording's length is the
        command line's; the Recordings table shows no empty Channel column; the TimeZone shift is
        explained in one sentence."""
        devtools, page_url, server_url, pvrhost, user_dir = self.devtools, self.page_url, self.server_url, self.pvrhost, self.user_dir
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

    def test_a_failed_timer_is_marked_apart(self):
        """The timers' "error" state is marked, apart from plain text and from a recording."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        styles = devtools.evaluate(
            """Object.fromEntries(['error', 'new', 'recording'].map(state => {
              const cell = getComputedStyle(document.querySelector(`#timers td.state-${state}`));
              return [state, {colour: cell.color, weight: Number(cell.fontWeight), line: cell.textDecorationLine}];
            }))""")
        error = styles["error"]
        check(error["colour"] not in (styles["new"]["colour"], styles["recording"]["colour"]) and error["weight"] >= 600,
              f"the error state is drawn as {error}, beside {styles}")


class ProgrammePicture(PageCase):
    def test_a_picture_that_cannot_be_loaded_leaves_no_gap(self):
        """A programme's picture whose host cannot be reached is hidden from its panel."""
        devtools, page_url = self.devtools, self.page_url
        now = int(time.time())
        guide = json.load(urllib.request.urlopen(f"{page_url}api/guide?from={now}&to={now + 86400}"))
        found = next((row["channel"]["uniqueId"], seconds_of(p["start"])) for row in guide["rows"]
                     for p in row["programmes"] if p.get("iconPath", "").startswith("http")
                     and seconds_of(p["start"]) >= now)
        show_page(devtools, f"{page_url}?from={found[1]}&open={found[0]}-{found[1]}")
        devtools.wait_for("!document.getElementById('details').hidden", "the programme's panel")
        devtools.wait_for("document.getElementById('details-icon').hidden", "the picture that cannot be loaded hidden")


if __name__ == "__main__":
    unittest.main()
