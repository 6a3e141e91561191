r"""Scenarios of the Wine tests: what a scenario file holds, and its checks.

A scenario file (tests/wine/scenarios/*.py, or --scenarios FILE|DIR) defines SCENARIOS, a list of dicts
whose fields SCENARIO_FIELDS says; it imports the constants it compares with from common and the
product's names from machine.names(). The simulated Windows runs the machine with the answers first
(oracle.py), the Wine run must then do the same, down to each registry call (runner.ScenarioRunner.check);
the stand-in's trace must also agree with the log (standin.check_fileop_trace). Where the two worlds
differ by design, a field says how, with its reason beside it in the file.

scenarios/run_basics.py, the run's skeleton on an empty machine, is the one to copy.
"""

import glob
import os
import re
import runpy

from common import EXE_NAME, LOG_NAME
from standin import FILEOP_CALLS as SHELL_STAGES, FILEOP_MODES
from wineprefix import ARCHES

SCENARIO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scenarios")
DIALOG_KEYS = {"answer", "text", "title", "style", "result"}
# What a scenario may answer a message box with (xdotool key names).
ANSWER_KEYS = ("y", "n", "Escape", "Return")
DEFAULT_EXE_AT = "C:\\TAVOTest\\" + EXE_NAME


def _dialog_ok(d):
    return isinstance(d, dict) and set(d) <= DIALOG_KEYS and d.get("answer") in ANSWER_KEYS


# Every field a scenario may hold: what its value must be (a check, or None: not checked here).
SCENARIO_FIELDS = {
    "name": (lambda v: re.fullmatch(r"[\w.-]+", v), "a unique word of letters, digits, _ . -"),
    "description": (None, "free text"),
    "windows": (lambda v: v in ARCHES, f"the Windows the scenario is written for, one of {ARCHES} (default win64)"),
    "machine": (lambda v: isinstance(v, list) and all(isinstance(i, str) for i in v),
                "what is planted: a list of machine file names (tests/machines/*.machine) and machine lines "
                "(tests/machines/machine_file.h; {user} is the profile's name)"),
    "answers": (lambda v: all(k in ANSWER_KEYS for k in (sum(v.values(), []) if isinstance(v, dict) else v)),
                f"the keys answering the boxes in order, of {ANSWER_KEYS}, or such lists by the boxes' MB_* buttons"),
    "exe_at": (None, "where the exe is copied (default DEFAULT_EXE_AT)"),
    "cwd": (None, "the exe's current directory (default its folder)"),
    "runs": (lambda v: isinstance(v, int) and 1 <= v <= 5, "1 to 5 runs of the exe in the same prefix; "
             "the trace checks see the last"),
    "fileop": (lambda v: v in FILEOP_MODES, f"one of {FILEOP_MODES}, who serves CLSID_FileOperation: the "
               "test build's stand-in (default, deletes for real), Wine's own shell32 (E_NOTIMPL) or nobody; "
               "the simulated shell fails alike"),
    "shell_fail": (lambda v: all(len(f) == 3 and f[0] in SHELL_STAGES for f in v),
                   f"[(method, code, object)] with a method of {sorted(SHELL_STAGES)}: that IFileOperation "
                   "method of the object-th file operation returns code, in both worlds (TAVO_FILEOP_FAIL for "
                   "the stand-in)"),
    "calls": (lambda v: all(isinstance(c, (tuple, list)) and len(c) == 3 and isinstance(c[0], str)
                            and isinstance(c[1], (tuple, list)) for c in v),
              "[(func, args, retval)]: relay calls expected in this order among the calls of the functions "
              "named, for what the simulated Windows does not record; args compare the leading arguments "
              "(None: any; str/bytes: the string; int: the number, HKLM matching ffffffff80000002); retval "
              "None: any"),
    "not_called": (lambda v: isinstance(v, list) and all(isinstance(f, str) for f in v),
                   "[function name] that must not appear in the trace"),
    "relay_include": (None, "functions to trace (default common.DEFAULT_RELAY_INCLUDE), those of calls and "
                      "not_called among them"),
    # Where the two worlds differ by design:
    "hold_open": (None, '[path | (path, "shared" | "reading" | "writing")]: files another process holds '
                  "open under Wine (tavo_hold_open.exe); the simulated Windows has them locked"),
    "partly_deleted": (None, "folders whose failed deletion under Wine may have taken part of what they hold"),
    "lasterror_differs": (None, "{text: reason}: the log's error lines holding text have their LastError masked"),
    # A run without a machine (the demo's interactive one, the benchmarks') gives these itself.
    "dialogs": (lambda v: isinstance(v, list) and all(map(_dialog_ok, v)),
                f"a list of {{answer: one of {ANSWER_KEYS}}} with only {sorted(DIALOG_KEYS)}"),
    **dict.fromkeys(("registry", "folders", "files", "timeout_exit"), (None, "what a run without a machine gives")),
}
SCENARIO_FIELDS["sim_shell_fail"] = (SCENARIO_FIELDS["shell_fail"][0], f"as shell_fail (a method of {sorted(SHELL_STAGES)}"
                                     "), in the simulated Windows only: how a failure real under Wine reaches it")


def validate_scenario(s):
    """Problems with a scenario's data (list of str; empty when fine)."""
    errs = [] if "name" in s else ["name is missing"]
    if "machine" not in s and "dialogs" not in s:
        errs.append("machine is missing")
    for key, value in s.items():
        if key not in SCENARIO_FIELDS:
            errs.append(f"unknown field {key!r}")
            continue
        check, what = SCENARIO_FIELDS[key]
        try:
            ok = check is None or check(value)
        except (AttributeError, TypeError):
            ok = False
        if not ok:
            errs.append(f"{key} must be {what}, got {value!r:.80}")
    return errs


def log_location(s):
    """Where the log is read: where the simulated run wrote it, else the current directory."""
    return s.get("log_at") or scenario_cwd(s) + "\\" + LOG_NAME


def scenario_cwd(s):
    return s.get("cwd") or s.get("exe_at", DEFAULT_EXE_AT).rsplit("\\", 1)[0]


def load_scenarios(paths):
    """(scenarios, problems) from scenario files and folders (*.py, sorted)."""
    files = []
    for p in paths:
        if not os.path.exists(p):
            return [], [f"no scenario file or folder {p}"]
        files += sorted(glob.glob(os.path.join(p, "*.py"))) if os.path.isdir(p) else [p]
    scenarios, problems, seen = [], [], set()
    for f in files:
        try:
            data = runpy.run_path(f).get("SCENARIOS")
        except Exception as e:  # a broken file must not hide the others
            problems.append(f"{f}: {type(e).__name__}: {e}")
            continue
        if not isinstance(data, list) or not all(isinstance(s, dict) for s in data):
            problems.append(f"{f}: defines no SCENARIOS list of dicts")
            continue
        for s in data:
            if s.get("name") in seen:
                problems.append(f"{f}: duplicate scenario name {s.get('name')!r}")
                continue
            seen.add(s.get("name"))
            scenarios.append(s)
    return scenarios, problems
