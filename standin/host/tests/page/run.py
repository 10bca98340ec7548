#!/usr/bin/env python3
"""Runs cases of the guide page test: `run.py --list` names them (module.Class.case), `run.py
OPTIONS NAME...` runs those named. Exits 77 (skipped) when every case run was skipped: no browser
to run, or a 32-bit pvrhost that cannot hold the week ahead of the clock (2038)."""

import argparse
import os
import signal
import sys
import unittest

sys.dont_write_bytecode = True  # the source tree stays clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixtures  # noqa: E402

SKIPPED = 77
MODULES = ("test_grid", "test_timers", "test_place", "test_loading", "test_lists", "test_serve")


def case_names(suite):
    for test in suite:
        if isinstance(test, unittest.TestSuite):
            yield from case_names(test)
        else:
            yield test.id()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--list", action="store_true", help="name the cases and run none")
    parser.add_argument("--pvrhost")
    parser.add_argument("--standin", help="the quellvar-standin program")
    parser.add_argument("--sample", help="the stand-in server's sample directory")
    parser.add_argument("--artefacts", help="where the screenshots go")
    parser.add_argument("--browser", help="Chromium's program (default: PVRHOST_TEST_BROWSER or chromium on PATH)")
    parser.add_argument("--time-bits", type=int, default=64, help="the bits of pvrhost's and the server's time_t")
    parser.add_argument("--axe", help="axe-core's axe.min.js (scripts/setup.sh installs it)")
    parser.add_argument("names", nargs="*", help="the cases to run (default: all)")
    options = parser.parse_args()
    loader = unittest.TestLoader()
    if options.list:
        for name in case_names(loader.loadTestsFromNames(MODULES)):
            print(name)
        return 0
    for required in ("pvrhost", "standin", "sample", "artefacts", "axe"):
        if getattr(options, required) is None:
            parser.error(f"--{required} is needed to run the cases")
    fixtures.options = options
    result = unittest.TextTestRunner(verbosity=2).run(loader.loadTestsFromNames(options.names or MODULES))
    if not result.wasSuccessful():
        return 1
    return SKIPPED if result.skipped and len(result.skipped) == result.testsRun else 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())
