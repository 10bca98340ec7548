"""Record, Delete and Stop in the user's words, the questions first, and errors that stay."""

import unittest

from fixtures import *  # noqa: F401,F403


class Timers(PageCase):
    def test_record_delete_and_stop(self):
        """Record, Delete timer (once confirmed) and Stop reach the server and say so in the user's
        words, the add-on's answer a click away; a refused Record shows the server's reason.
        Screenshots of the page, and of pvrhost grid in a terminal while the page's timer and the
        sample's recording are there, are left in the artefact directory."""
        devtools, page_url, server_url, artefacts = self.devtools, self.page_url, self.server_url, self.artefacts
        devtools.intercept([("/uploads/", answer_logo)])
        show_page(devtools, page_url)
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
        grid = terminal_grid(self.pvrhost, self.user_dir)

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
        # Record is refused, which fulfils the person's wish all the same; the page says so, and
        # shows the server's reason behind Details.
        devtools.click_element(box, f"the box of {target['title']!r}")
        devtools.wait_for("!document.getElementById('record').disabled", "the Record button")
        request = urllib.request.Request(page_url + "api/timers", method="POST",
                                         data=json.dumps({"channelUid": target["uid"], "at": target["start"]}).encode(),
                                         headers={"Content-Type": "application/json"})
        check(urllib.request.urlopen(request).status == 201, "the other client's timer was not made")
        devtools.click_element("#record", "Record")
        said = finished(devtools, "result", "the refused Record", "")
        check(not said["error"] and said["words"].startswith("Already set to record") and target["title"] in said["words"]
              and "answered" not in said["words"] and "the same timer is on the list" in said["details"]
              and "AddTimer answered" in said["details"], f"the refused Record said {said}")
        devtools.intercept([])
        picture_terminal(devtools, grid, artefacts)


    def test_errors_stay(self):
        """An error of the Timers table stays through the refreshes that follow until it is dismissed;
        a refused command leads with the API's words for people, its technical detail behind Details."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        row = devtools.wait_for(
            "(r => r && {id: r.dataset.recordId, title: r.children[3].textContent})"
            "(document.querySelector('#timers tbody tr:has(td.state-scheduled)'))", "a scheduled timer")
        # The deletion fails.
        devtools.intercept([("/api/timers/", answer_json(502, {"schema": 1, "error": {
            "message": "The server did not answer.", "detail": "DeleteTimer answered -3 (server error)",
            "code": 502}}))])
        devtools.click_element(f"#timers tr[data-record-id='{row['id']}'] button:last-child", "Delete in the table")
        devtools.wait_for("document.getElementById('confirm').open", "the question before deleting")
        devtools.click_element("#confirm-delete", "Delete in the question")
        said = finished(devtools, "timers-result", "the failed Delete", "")
        devtools.intercept([])
        check(said["error"] and "could not be deleted" in said["words"], f"the failed Delete said {said}")
        # The row's button is gone with the refresh: the focus is on what the page said, not lost.
        holder = devtools.evaluate("document.activeElement.id || document.activeElement.tagName")
        check(holder == "timers-result", f"after the Delete the focus is on {holder}")
        # A move, the lists asked for again and the page's refresh of every minute.
        click_and_wait(devtools, "#moves [data-move='1h']", "Hour ▶")
        devtools.evaluate("document.body.dataset.lists = ''")
        devtools.click_element("#lists-refresh", "Refresh the timers and recordings")
        devtools.wait_for("document.body.dataset.lists === 'loaded'", "the lists asked for again")
        devtools.evaluate("document.body.dataset.loaded = 'false'; minuteTicks.forEach(tick => tick())")
        devtools.wait_for(LOADED, "the guide the minute asked for")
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
        # An error the person's own command met is announced at once.
        role = devtools.evaluate("document.querySelector('#result .words').getAttribute('role')")
        check(role == "alert", f"the refused Record's words are of the role {role!r}, not an alert")

    def test_a_command_under_way_takes_no_second_press(self):
        """While Record or a timer's Delete waits for its answer, its button is disabled: a second
        press sends nothing."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        target, _ = open_programme_to_come(devtools)
        devtools.log_requests()
        devtools.intercept([("/api/timers", hold)])
        devtools.click_element("#record", "Record")
        wait_held(devtools, 1, "the Record")
        disabled = devtools.evaluate("document.getElementById('record').disabled")
        devtools.evaluate("document.getElementById('record').click()")
        release(devtools, 0)
        devtools.intercept([])
        said = finished(devtools, "result", "the Record", "")
        posts = [r for r in devtools.evaluate("sent") if r.startswith("POST")]
        check(disabled and posts == ["POST /api/timers"] and "will be recorded" in said["words"],
              f"Record under way is {'disabled' if disabled else 'enabled'}, the page sent {posts} and said {said}")

        row = devtools.evaluate("document.querySelector('#timers tbody tr[data-record-id]').dataset.recordId")
        devtools.intercept([("/api/timers/", hold)])
        devtools.click_element(f"#timers tr[data-record-id='{row}'] button:last-child", "Delete in the table")
        devtools.wait_for("document.getElementById('confirm').open", "the question before deleting")
        devtools.click_element("#confirm-delete", "Delete in the question")
        wait_held(devtools, 1, "the Delete")
        buttons = devtools.evaluate(f"[...document.querySelectorAll(\"#timers tr[data-record-id='{row}'] button\")]"
                                    ".map(b => b.disabled)")
        release(devtools, 0)
        devtools.intercept([])
        said = finished(devtools, "timers-result", "the Delete", "")
        check(buttons and all(buttons) and "is deleted" in said["words"],
              f"the buttons of a timer being deleted are disabled: {buttons}; the Delete said {said}")

    def test_a_timer_gone_elsewhere_is_already_gone(self):
        """A timer deleted by another client, through pvrhost or on the server itself, is already
        gone when the page deletes it: no error, and the list is asked of the server afresh."""
        devtools, page_url = self.devtools, self.page_url
        other_user = os.path.join(self.scratch, "other-client")
        for elsewhere in ("through pvrhost", "on the server"):
            show_page(devtools, page_url)
            row = devtools.wait_for(
                "(r => r && {id: r.dataset.recordId, title: r.children[3].textContent})"
                "(document.querySelector('#timers tbody tr:has(td.state-scheduled)'))", "a scheduled timer")
            if elsewhere == "through pvrhost":
                urllib.request.urlopen(urllib.request.Request(f"{page_url}api/timers/{row['id']}", method="DELETE"))
            else:
                subprocess.run([self.pvrhost, "--user-dir", other_user, "--server", self.server_url, "delete", row["id"]],
                               check=True, capture_output=True, timeout=WAIT_SECONDS)
            devtools.click_element(f"#timers tr[data-record-id='{row['id']}'] button:last-child", "Delete in the table")
            devtools.wait_for("document.getElementById('confirm').open", "the question before deleting")
            devtools.click_element("#confirm-delete", "Delete in the question")
            said = finished(devtools, "timers-result", "the Delete", "")
            listed = devtools.evaluate(f"Boolean(document.querySelector(\"#timers tr[data-record-id='{row['id']}']\"))")
            check(not said["error"] and said["words"].startswith("Already gone") and row["title"] in said["words"]
                  and not listed, f"deleting a timer deleted {elsewhere} says {said}; still listed: {listed}")

    def test_refresh_asks_the_server(self):
        """A timer made by another client on the command line is listed once Refresh is pressed."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        before = devtools.evaluate("document.querySelectorAll('#timers tbody tr[data-record-id]').length")
        subprocess.run([self.pvrhost, "--user-dir", os.path.join(self.scratch, "other-client"), "--server",
                        self.server_url, "record", "4", "tomorrow 13:00"], check=True, capture_output=True,
                       timeout=WAIT_SECONDS)
        devtools.evaluate("document.body.dataset.lists = ''")
        devtools.click_element("#lists-refresh", "Refresh the timers and recordings")
        devtools.wait_for("document.body.dataset.lists === 'loaded'", "the lists asked for again")
        after = devtools.evaluate("document.querySelectorAll('#timers tbody tr[data-record-id]').length")
        check(after == before + 1, f"after Refresh the page lists {after} timers, {before} before the new one")

    def test_recording_a_programme_on_now_says_it_records_from_now(self):
        """Record on a programme already on says that it is recorded from now, not at its start."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        box = devtools.evaluate(on_guide(
            """(() => { const box = [...document.querySelectorAll('#rows .programme.on-now:not([data-record-id])')]
                 .find(b => Number(b.dataset.end) > $NOW + 600);
               return box && box.dataset.key; })()"""))
        check(box, "no programme on now without a timer")
        devtools.click_element(f"#rows .programme[data-key='{box}']", "the programme on now")
        devtools.wait_for("!document.getElementById('details').hidden", "its panel")
        press(devtools, "#record", "Record", "result", "is being recorded from now", "AddTimer")

    def test_stop_asks(self):
        """Stop asks first and says that what was recorded is kept; keeping the recording stops
        nothing."""
        devtools, page_url, server_url = self.devtools, self.page_url, self.server_url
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

    def test_chosen_programme_outlives_its_entry_number(self):
        """A programme recorded from its panel keeps its panel, now with the timer, when the guide
        loaded after the Record numbers its entries anew. Tomorrow's afternoon has programmes to
        come, whatever the hour, that the other steps left without a timer."""
        devtools, page_url = self.devtools, self.page_url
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


if __name__ == "__main__":
    unittest.main()
