#!/usr/bin/env python3
"""After a failed ctest run: prints each failed test's own output once more
(its end, where a short view of the log shows it), and runs again, once, the
tests that failed only because the leak checker itself broke down (its
tracer caught a signal while stopping the threads), which says nothing of the
test. Exits 0 only when every failed test was such a case and passed again.

usage: ctest_failures.py BUILD_DIR
"""
import re
import subprocess
import sys
from pathlib import Path

TAIL_LINES = 80
CHECKER_BROKE = ("Tracer caught signal", "LeakSanitizer has encountered a fatal error")


def failed_outputs(log_text):
    """(name, output) of every test the log says failed, in log order."""
    out = []
    # Each test's record starts with "N/M Testing: name" and ends with a
    # line of dashes after its verdict.
    for m in re.finditer(r"^\d+/\d+ Testing: (.+?)\n(.*?)^Test (Passed|Failed|Timeout|Not Run)[^\n]*$",
                         log_text, re.S | re.M):
        name, body, verdict = m.group(1), m.group(2), m.group(3)
        if verdict == "Passed":
            continue
        start = body.find("Output:\n")
        end = body.find("<end of output>")
        text = body[start + len("Output:\n"):end] if start >= 0 and end > start else body
        text = re.sub(r"\A-+\n", "", text)
        out.append((name, text))
    return out


def only_checker_broke(text):
    if not any(s in text for s in CHECKER_BROKE):
        return False
    # Every test of the run passed before the checker broke down.
    return "[  PASSED  ]" in text and "[  FAILED  ]" not in text and "ERROR: AddressSanitizer" not in text


def main():
    build = Path(sys.argv[1])
    log = build / "Testing" / "Temporary" / "LastTest.log"
    if not log.exists():
        print(f"ctest_failures: no {log}")
        return 1
    failures = failed_outputs(log.read_text(errors="replace"))
    if not failures:
        print("ctest_failures: the log names no failed test")
        return 1
    rerun = []
    for name, text in failures:
        lines = text.rstrip("\n").split("\n")
        print(f"\n==== {name}: the last {min(len(lines), TAIL_LINES)} lines of its output")
        print("\n".join(lines[-TAIL_LINES:]))
        if only_checker_broke(text):
            rerun.append(name)
    if len(rerun) != len(failures):
        return 1
    print(f"\nctest_failures: the leak checker broke down in {len(rerun)} test(s); running them once more")
    pattern = "^(" + "|".join(re.escape(n) for n in rerun) + ")$"
    return subprocess.call(["ctest", "--test-dir", str(build), "--output-on-failure", "-R", pattern,
                            "--timeout", "600"])


if __name__ == "__main__":
    sys.exit(main())
