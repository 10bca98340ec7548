"""pvrhost serve as a person starts and ends it."""

import unittest

from fixtures import *  # noqa: F401,F403


class Serve(PageCase):
    def test_says_where_it_listens_and_ends_cleanly_on_sigterm(self):
        """It says that it listens on loopback only; SIGTERM ends it cleanly, as Ctrl-C does."""
        check("loopback only" in self.announced, f"pvrhost serve does not say where it listens: {self.announced!r}")
        show_page(self.devtools, self.page_url)
        self.serve.terminate()
        status = self.serve.wait(timeout=WAIT_SECONDS)
        with open(os.path.join(self.scratch, "serve.log"), errors="replace") as output:
            log = output.read()
        check(status == 0 and log.endswith("pvrhost: stopped serving\n"),
              f"pvrhost serve ended with status {status} after SIGTERM: {log!r}")


if __name__ == "__main__":
    unittest.main()
