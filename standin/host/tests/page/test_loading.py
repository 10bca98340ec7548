"""The loading state, a failed request, and the add-on's recovery."""

import unittest

from fixtures import *  # noqa: F401,F403


class Loading(PageCase):
    def test_loading_and_failures(self):
        """While the guide loads the page says so; a failed request leaves the rest drawn."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        devtools.intercept([("/api/guide", hold)])
        devtools.click_element("#moves [data-move='1h']", "Hour ▶")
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

    def test_recovery(self):
        """pvrhost serve started while its server is down: the page says when pvrhost last tried to
        create the add-on and offers Try again; once the server is up, Try again shows the guide."""
        devtools, options, scratch = self.devtools, self.options, self.scratch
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
            # Try again while the server is still away says that it tried, and keeps the focus on it.
            devtools.click_element("#try-again", "Try again with the server away")
            again = devtools.wait_for("(t => t && !t.disabled && /Tried again at/.test(document.getElementById('status').textContent)"
                                      " && document.getElementById('status').textContent)(document.getElementById('try-again'))",
                                      "that Try again tried")
            holder = devtools.evaluate("document.activeElement.id")
            check(again != said and holder == "try-again",
                  f"Try again with the server away says {again!r} (before: {said!r}), the focus on {holder!r}")
            data = os.path.join(scratch, "recovery-data")
            shutil.copytree(options.sample, data)
            server, _, _ = started_program([options.standin, "--data", data, "--port", str(port), "--exit-after", "120"],
                                           os.path.join(scratch, "recovery-server.log"), r"http://127\.0\.0\.1:\d+/")
            devtools.log_requests()
            devtools.evaluate("document.body.dataset.loaded = 'false'")
            devtools.click_element("#try-again", "Try again")
            devtools.wait_for(f"{LOADED} && document.querySelectorAll('#rows .programme').length > 0"
                              " && !document.getElementById('try-again')", "the guide after Try again")
            # The focus goes to the guide it brought, not to the emptied status line.
            holder = focused(devtools)
            check(holder and holder["programme"], f"after Try again the focus is on {holder}")
            sent = devtools.evaluate("sent")
            check("POST /api/retry" in sent and not say_of(devtools, "status")["error"],
                  f"Try again sent {sent} and leaves {say_of(devtools, 'status')}")
        finally:
            stop(serve)
            stop(server)


class ServerGone(PageCase):
    def test_the_page_says_the_server_is_gone_at_the_next_request(self):
        """The server ends while the page is open: Refresh says so, and so does the move after it."""
        devtools, page_url = self.devtools, self.page_url
        show_page(devtools, page_url)
        check(not say_of(devtools, "status")["error"], f"the page starts with {say_of(devtools, 'status')}")
        stop(self.server)
        devtools.evaluate("document.body.dataset.lists = ''")
        devtools.click_element("#lists-refresh", "Refresh the timers and recordings")
        devtools.wait_for("document.body.dataset.lists === 'loaded'", "the lists asked for again")
        said = say_of(devtools, "status")
        check(said["error"] and "Could not load the timers" in said["words"] and "answered" not in said["words"],
              f"Refresh with the server gone says {said}")
        click_and_wait(devtools, "#moves [data-move='1h']", "Hour ▶")
        said = say_of(devtools, "status")
        check(said["error"] and said["words"], f"a move with the server gone says {said}")


if __name__ == "__main__":
    unittest.main()
