#!/usr/bin/python3
r"""Wine end-to-end tests of TAVOSweeper.exe.

    tests/wine/run_wine_tests.py [EXE] [FILTER] [--machine win64|win32] [--shard K/N] [--scenarios PATH]... [-v]
    tests/wine/run_wine_tests.py [EXE] --random N [--seed S] [--machine win64|win32] [--shard K/N]

EXE defaults to build/windows-x86/TAVOSweeper.exe, the shipped 32-bit exe (a lone argument that is no
.exe file is taken as FILTER, a regular expression the scenario names must match). --machine picks the
Windows the prefix stands for: win64 (default; a PE32 exe then runs as a WOW64 process) or win32; only
the scenarios written for it run (their "windows" field). --shard K/N runs every N-th of them from the
K-th, so that N runners share them. --scenarios names scenario files or folders (default scenarios/;
the fields are described in scenario.py). --random N runs the random machines of random_machines.py of
seeds S to S+N-1 instead; a failed one prints its seed and machine.
Prints "PASS name" or "FAIL name: reason" per scenario (details on stderr), then "N passed, M failed";
exits 0 only when all passed.

A PE32 exe needs the 32-bit Wine loader, kept in a Debian root of its own:
    bash scripts/wine-root.sh run python3 tests/wine/run_wine_tests.py ...
The template prefix is built once (wineprefix.prepare_session: build/wine-template-*, or --template, or
in $TAVO_WINE_TEMPLATES), each scenario runs in a copy of it (in /dev/shm, $TAVO_WINE_WORKDIR or
--workdir) on an Xvfb display of its own. Wine tool runs that had to be repeated are printed as
"retried:". A failed scenario leaves its files in build/wine-results/NAME (--artifacts moves them,
--keep keeps passing ones and their prefix too); -v prints timings.
"""

import argparse
import functools
import os
import re
import signal
import sys
import time

sys.dont_write_bytecode = True   # no __pycache__ in the source tree

from common import EXE_NAME, REPO_ROOT, HarnessError, SetupError  # noqa: E402
from runner import ScenarioRunner  # noqa: E402
from scenario import SCENARIO_DIR, load_scenarios  # noqa: E402
from wineprefix import ARCHES, prepare_session  # noqa: E402
from xsession import XSession  # noqa: E402

DEFAULT_EXE = os.path.join(REPO_ROOT, "build", "windows-x86", EXE_NAME)


def shard(text):
    m = re.fullmatch(r"([1-9][0-9]*)/([1-9][0-9]*)", text)
    if not m or int(m[1]) > int(m[2]):
        raise argparse.ArgumentTypeError("K/N with 1 <= K <= N")
    return int(m[1]), int(m[2])


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("exe", nargs="?", default=DEFAULT_EXE)
    ap.add_argument("filter", nargs="?", default="", type=re.compile)
    ap.add_argument("--machine", choices=ARCHES, default="win64")
    ap.add_argument("--shard", default=(1, 1), type=shard, metavar="K/N")
    ap.add_argument("--scenarios", action="append")
    ap.add_argument("--random", type=int, metavar="N")
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--template")
    ap.add_argument("--workdir")
    ap.add_argument("--artifacts", default=os.path.join(REPO_ROOT, "build", "wine-results"))
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("-v", "--verbose", action="store_true")
    args = ap.parse_intermixed_args(argv)
    if not args.filter.pattern and not args.exe.lower().endswith(".exe") and not os.path.isfile(args.exe):
        # One word that is no exe: it is the filter, on the default exe.
        args.exe, args.filter = DEFAULT_EXE, re.compile(args.exe)

    err = functools.partial(print, file=sys.stderr, flush=True)
    # SIGTERM (e.g. a CI timeout) must still run the cleanups below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))

    if args.random:
        from random_machines import random_scenario
        scenarios, problems = [random_scenario(args.seed + i, args.machine) for i in range(args.random)], []
    else:
        scenarios, problems = load_scenarios(args.scenarios or [SCENARIO_DIR])
    for p in problems:
        err(f"scenario file problem: {p}")
    if problems:
        print("0 passed, 1 failed")
        return 1
    chosen = [s for s in scenarios
              if s.get("windows", "win64") == args.machine and args.filter.search(str(s.get("name")))]
    chosen = chosen[args.shard[0] - 1::args.shard[1]]
    if not chosen:
        err(f"no {args.machine} scenario matches {args.filter.pattern!r} ({len(scenarios)} loaded)")
        print("0 passed, 0 failed")
        return 2

    t0 = time.monotonic()
    exe = os.path.abspath(args.exe)
    passed = 0
    try:
        session = prepare_session(args.machine, exe, template=args.template, workdir=args.workdir, log=err)
        with XSession() as xs:
            if args.verbose:
                err(f"setup {time.monotonic() - t0:.1f}s; {session}; exe {exe}; X display {xs.display}")
            for s in chosen:
                r = ScenarioRunner(s, exe, session.setup, session.template, xs, session.workdir, keep=args.keep,
                                   artifacts=args.artifacts).run()
                passed += r.ok
                if r.ok:
                    print(f"PASS {r.name}", flush=True)
                else:
                    more = f" (+{len(r.errors) - 1} more)" if len(r.errors) > 1 else ""
                    print(f"FAIL {r.name}: {r.errors[0]}{more}", flush=True)
                    for e in r.errors[1:]:
                        err(f"    {r.name}: {e}")
                    if s["name"].startswith("random_"):
                        err(f"    {r.name}: seed {s['name'].rsplit('_', 1)[1]}, machine:\n        "
                            + "\n        ".join(s["machine"]))
                    if r.work:
                        err(f"    {r.name}: files in {os.path.join(args.artifacts, r.name)}")
                for n in r.retries:   # always shown: a flaky Wine tool must stay visible
                    err(f"    {r.name}: retried: {n}")
                if args.keep and r.work:
                    err(f"    {r.name}: prefix kept in {r.work}")
                if args.verbose:
                    err(f"    {r.name}: exit code {r.exit_code}; timings {r.timings}")
    except (SetupError, HarnessError, OSError) as e:
        err(f"setup failed: {e}")
    if args.verbose:
        err(f"total {time.monotonic() - t0:.1f}s")
    # What did not run (the setup failed) failed too.
    print(f"{passed} passed, {len(chosen) - passed} failed")
    return 0 if passed == len(chosen) else 1


if __name__ == "__main__":
    sys.exit(main())
