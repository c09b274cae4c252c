#!/usr/bin/python3
"""The shards of a test program (--shard=i/n) together run each of its cases exactly once.

Usage: shards_cover_every_case.py <test program> <n>
"""

import os
import subprocess
import sys


def listed(program, *arguments):
    """The cases the program would run, as Suite.Case names."""
    out = subprocess.run([program, "--gtest_list_tests", *arguments], capture_output=True, text=True, timeout=120,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    if out.returncode != 0:
        sys.exit("%s %s failed: %s" % (program, " ".join(arguments), out.stdout + out.stderr))
    cases, suite = [], None
    for line in out.stdout.splitlines():
        if not line.strip() or line.startswith("Note:"):
            continue
        if not line.startswith(" "):
            suite = line.split("#")[0].strip()
        else:
            cases.append(suite + line.split("#")[0].strip())
    return cases


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    program, count = argv[1], int(argv[2])
    whole = listed(program)
    seen = []
    for shard in range(count):
        cases = listed(program, "--shard=%d/%d" % (shard, count))
        if not cases:
            sys.exit("shard %d of %d runs nothing" % (shard, count))
        seen += cases
    missing = sorted(set(whole) - set(seen))
    twice = sorted({case for case in seen if seen.count(case) > 1})
    if missing or twice or len(seen) != len(whole):
        sys.exit("cases in no shard: %s; in more than one: %s" % (missing[:10], twice[:10]))
    bad = subprocess.run([program, "--shard=%d/%d" % (count, count)], capture_output=True, text=True, timeout=120,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    if bad.returncode == 0:
        sys.exit("a shard past the last ran: " + bad.stdout[-500:])
    print("%d cases in %d shards, each once" % (len(whole), count))


if __name__ == "__main__":
    main(sys.argv)
