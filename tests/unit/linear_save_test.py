#!/usr/bin/env python3
"""Saving the state file does work linear in the number of records, counted, not timed.

  linear_save_test.py VALGRIND SAVE_WORK [N]

Counts the instructions of one save of N and of 2N records under cachegrind (deterministic for
a given program and input) and compares them: doubling the records may double the work, with
some room for the growth of the text buffer, but not near the four times of quadratic work.
"""

import re
import subprocess
import sys


def instructions(valgrind, program, mode, count):
    done = subprocess.run([valgrind, "--tool=cachegrind", "--cache-sim=no", "--cachegrind-out-file=/dev/null",
                           program, mode, str(count)], capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        sys.exit("%s %s %d failed (%d): %s" % (program, mode, count, done.returncode, done.stderr))
    match = re.search(r"I\s+refs:\s+([\d,]+)", done.stderr)
    if not match:
        sys.exit("no instruction count in: " + done.stderr)
    return int(match.group(1).replace(",", ""))


def save_work(valgrind, program, count):
    return instructions(valgrind, program, "save", count) - instructions(valgrind, program, "fill", count)


def main():
    valgrind, program = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
    half, full = save_work(valgrind, program, count // 2), save_work(valgrind, program, count)
    ratio = full / half
    print("save of %d records: %d instructions; of %d: %d; ratio %.2f" % (count // 2, half, count, full, ratio))
    if ratio > 2.5:
        sys.exit("saving is not linear in the number of records: twice the records, %.2f times the work" % ratio)


if __name__ == "__main__":
    main()
