#!/usr/bin/python3
"""Runs TAVOSweeper.exe under Wine on the demo machine and reports what it did.

    tests/wine/demo.py [EXE] [--auto]

EXE defaults to the shipped 32-bit build, a WOW64 process in a throwaway 64-bit prefix holding
tests/machines/full.machine: start it inside the Wine root (scripts/demo.sh does). With DISPLAY set
the real dialogs appear for a person to answer (demo_by_hand.py answers them so); without, or with
--auto, every question is answered Yes on a private display and the run must do what the simulated
Windows does. The report: the planted files, each box shown with its answer (from the relay trace),
the log, and what is left of the planted files. Exit status 0: the exe exited 0, nothing went wrong.
"""
import os
import sys
import types

sys.dont_write_bytecode = True

import machine  # noqa: E402
from common import EXE_NAME, IDCANCEL, IDNO, IDOK, IDYES, REPO_ROOT, every, winpath_key  # noqa: E402
from runner import ScenarioRunner  # noqa: E402
from wineprefix import prepare_session  # noqa: E402
from xsession import XSession  # noqa: E402

BUTTONS = {IDOK: "OK", IDCANCEL: "キャンセル", IDYES: "はい", IDNO: "いいえ"}


def box_summary(text):
    """A box's question and what it names: its first two lines, from the text the trace shows
    (" ..." where the trace cut them)."""
    *ended, tail = text.data.decode("cp932", "replace").split("\n")
    lines = [line.strip() for line in ended if line.strip()]
    if len(lines) >= 2:
        return " ".join(lines[:2])
    return " ".join(lines + [tail.strip()]).strip() + (" ..." if text.cut else "")


def main(argv):
    args = [a for a in argv if not a.startswith("--")]
    exe = os.path.abspath(args[0] if args else os.path.join(REPO_ROOT, "build", "windows-x86", EXE_NAME))
    interactive = bool(os.environ.get("DISPLAY")) and "--auto" not in argv
    registry, folders, files, _, _ = machine.plantable(machine.read(["full.machine"]))
    if interactive:
        print("TAVOSweeper is starting on your display: answer its dialogs.", flush=True)
        scenario = {"name": "demo", "registry": registry, "folders": folders, "files": files,
                    "dialogs": [], "timeout_exit": 3600}
    else:
        # Yes to every question; the simulated Windows' run of the same machine says what to expect.
        scenario = {"name": "demo", "machine": ["full.machine"], "answers": every("y")}
    print("Wine lacks the shell's IFileOperation deletion, so the test build supplies a stand-in "
          "that deletes for real.")
    print("Planted before the run:")
    for path in sorted(files):
        print(f"  {path}")

    session = prepare_session("win64", exe, log=lambda m: print(m, file=sys.stderr))

    def run(xs):
        runner = ScenarioRunner(scenario, exe, session.setup, session.template, xs, session.workdir)
        return runner, runner.run()

    if interactive:
        runner, result = run(types.SimpleNamespace(display=os.environ["DISPLAY"]))
    else:
        with XSession() as xs:
            runner, result = run(xs)

    boxes = result.trace.message_boxes() if result.trace else []
    print(f"Boxes shown and their answers ({len(boxes)}):")
    for i, b in enumerate(boxes, 1):
        print(f"  {i:2d}. [{BUTTONS.get(b.result, b.result)}] {box_summary(b.text) if b.text else 'NULL'}")
    if result.log is None:
        print("The run wrote no log (cancelled at the start?).")
    else:
        print(result.log.decode("cp932", errors="replace").replace("\r\n", "\n"), end="")
    left = runner.tree_after
    if left is not None:
        kept = [p for p in sorted(files) if winpath_key(runner.win(p)) in left]
        print(f"Left after the run ({len(kept)} of {len(files)} planted files):")
        for path in kept:
            print(f"  {path}")
    print(f"exit code {result.exit_code}", flush=True)
    for e in result.errors:
        print(f"demo: {e}", file=sys.stderr)
    return 0 if result.ok and result.exit_code == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
