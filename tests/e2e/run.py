"""Runs the end-to-end tests: every test_* function of every test_*.py beside this file.

    /usr/bin/python3 tests/e2e/run.py [-k SUBSTRING]

Prints PASS/FAIL per test and a closing "E2E-RESULT passed=N failed=M" line (scripts/test adds it
to the totals). Exit status 1 when a test failed.
"""

import argparse
import glob
import importlib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from harness import run_tests  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-k", default="", help="run only tests whose name contains this")
    args = parser.parse_args()

    tests = []
    for path in sorted(glob.glob(os.path.join(HERE, "test_*.py"))):
        module = importlib.import_module(os.path.splitext(os.path.basename(path))[0])
        for name in list(vars(module)):  # in the file's order
            fn = getattr(module, name)
            if name.startswith("test_") and callable(fn) and args.k in name:
                tests.append((module.__name__ + "." + name, fn))

    return run_tests(tests, "E2E-RESULT")


if __name__ == "__main__":
    sys.exit(main())
