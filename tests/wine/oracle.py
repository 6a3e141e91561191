"""The simulated Windows as the oracle of a Wine scenario: the host build's
tavo_sim_run runs the same machine and answers, and what it did is what the
Wine run must do too (log, message boxes, registry calls, what is left).

Its side does not depend on platform/windows/, so results are kept by plan
in build/sim-runs/ and a mutation campaign computes each once.
"""
import hashlib
import os
from dataclasses import dataclass, field
from pathlib import Path

import machine
from common import IDCANCEL, IDNO, IDOK, IDYES, REPO_ROOT, HarnessError, winpath_key
from machine import SIM_RUN

unhex = bytes.fromhex

CACHE_DIR = os.path.join(REPO_ROOT, "build", "sim-runs")
KEY_RESULT = {"y": IDYES, "n": IDNO, "Escape": IDCANCEL, "Return": IDOK}
RESULT_KEY = {v: k for k, v in KEY_RESULT.items()}
# What the tool's shell deletion meets under Wine, as the simulated shell's injected failures:
# Wine's own IFileOperation has no deletion, and leaves the LastError of Wine's activation-context
# lookup, 0x36B7 (ERROR_SXS_KEY_NOT_FOUND); an unregistered class cannot be created.
FILEOP_FAILURES = {"wine": ["shellfail SetOperationFlags | 0x80004001 | 0x36B7"],
                   "unregistered": ["shellfail CoCreateInstance | 0x80040154 | 0"]}


@dataclass
class SimRun:
    exits: list = field(default_factory=list)
    boxes: list = field(default_factory=list)     # (run, text, title, style, result)
    calls: list = field(default_factory=list)     # (run, op, arg, access, result)
    log_path: str = None
    log: bytes = None
    keys: set = field(default_factory=set)        # registry key paths after, lower case
    before: set = field(default_factory=set)      # winpath_key of every file and folder
    after: dict = field(default_factory=dict)     # winpath_key: None (folder) or the file's bytes
    left_open: tuple = (0, 0, 0)                  # registry keys, shell objects, files


def parse_output(text):
    r = SimRun()
    for line in text.splitlines():
        kind, *f = line.split("\t")
        if kind == "exit":
            r.exits.append(int(f[1]))
        elif kind == "box":
            r.boxes.append((int(f[0]), unhex(f[1]), unhex(f[2]), int(f[3]), int(f[4])))
        elif kind == "reg":
            r.calls.append((int(f[0]), f[1], unhex(f[2]), int(f[3]), int(f[4])))
        elif kind == "log":
            r.log_path, r.log = unhex(f[0]).decode("cp932"), unhex(f[1])
        elif kind == "key":
            r.keys.add(unhex(f[0]).decode("cp932").lower())
        elif kind == "before":
            r.before.add(winpath_key(unhex(f[0]).decode("cp932")))
        elif kind == "fs":
            r.after[winpath_key(unhex(f[0]).decode("cp932"))] = unhex(f[1]) if len(f) > 1 else None
        elif kind == "open":
            r.left_open = tuple(map(int, f))
    return r


def plan(s, items, user, cwd):
    """The plan of tavo_sim_run for scenario s on the machine of items (machine.read's)."""
    lines = [f"windows {s.get('windows', 'win64')}", f"user {user}", f"cwd {cwd}", f"runs {s.get('runs', 1)}"]
    answers = s.get("answers", [])
    if isinstance(answers, dict):
        # By the boxes' buttons: {MB_OK: [keys], MB_YESNOCANCEL: [...]}.
        lines += [f"answers {buttons} | " + " ".join(str(KEY_RESULT[k]) for k in keys)
                  for buttons, keys in sorted(answers.items())]
    else:
        lines.append("answers " + " ".join(str(KEY_RESULT[k]) for k in answers))
    lines += FILEOP_FAILURES.get(s.get("fileop", "standin"), [])
    for method, code, obj in s.get("shell_fail", []) + s.get("sim_shell_fail", []):
        lines.append(f"shellfail {method} | 0x{code:08X} | 0 | {obj}")
    # A file another process holds open: every open of it fails.
    lines += ["locked " + (h if isinstance(h, str) else h[0]).replace("{user}", user) for h in s.get("hold_open", [])]
    return "\n".join(lines + machine.lines(items)) + "\n"


def scenario_run(s, user, cwd):
    """(machine entries, the simulated run) of scenario s for the profile user and directory cwd."""
    items = [i.replace("{user}", user) for i in s["machine"]]
    entries = machine.read(items, s.get("windows", "win64"))
    return entries, sim_run(plan(s, items, user, cwd), entries)


def sim_run(plan_text, entries):
    """What the simulated Windows does with the plan, kept in CACHE_DIR by a digest of the plan, the
    machine's entries (an included file may change) and the program's size and time."""
    st = os.stat(SIM_RUN)
    digest = hashlib.sha256(f"{plan_text}{entries}{st.st_size}:{st.st_mtime_ns}".encode()).hexdigest()[:24]
    out = Path(CACHE_DIR, digest + ".out")
    if not out.is_file():
        os.makedirs(CACHE_DIR, exist_ok=True)
        plan_file = Path(CACHE_DIR, digest + ".plan")
        plan_file.write_text(plan_text, encoding="utf-8")
        tmp = out.with_suffix(".tmp")
        machine.sim_run(str(plan_file), str(tmp))
        tmp.replace(out)
    return parse_output(out.read_text(encoding="ascii"))


# The registry calls the exe makes, as the relay trace shows them and the simulated Windows records
# them: (its name there, the index of the string argument, of the access mask, view or index
# compared, and of the arguments the tool always passes as 0 or NULL: options, reserved ones, the
# class and time it never asks for, which the simulated Windows' seam does not take at all).
TRACED_REG_CALLS = {"RegOpenKeyExA": ("open", 1, 3, (2,)), "RegEnumKeyExA": ("enum", None, 1, (4, 5, 6, 7)),
                    "RegQueryValueExA": ("query", 1, None, (2,)), "RegDeleteKeyExA": ("delete", 1, 2, (3,)),
                    "RegCloseKey": ("close", None, None, ())}


def compare_reg_calls(sim_calls, trace, image):
    """The exe's registry calls in the trace against the simulated run's, in order: the call, its
    string argument, its access mask, view or index, its result, and the arguments always 0."""
    from relay import exe_calls
    wine = sorted((c for f in TRACED_REG_CALLS for c in exe_calls(trace, f, image)), key=lambda c: c.line)
    errs = []
    for i, (c, (_, op, arg, number, result)) in enumerate(zip(wine, sim_calls), 1):
        want_op, s_at, n_at, zero_at = TRACED_REG_CALLS[c.name]
        errs += [f"registry call {i} {c.name}: argument {a + 1} is {c.args[a].raw}, always 0 (trace line {c.line})"
                 for a in zero_at if c.args[a].value != 0]
        shown = c.args[s_at].string if s_at is not None else None
        if s_at is not None and op == want_op and (shown is None or not shown.matches(arg)):
            errs.append(f"registry call {i} {c.name}: argument {shown.data if shown else None!r}, "
                        f"the simulated Windows {arg!r} (trace line {c.line})")
        got = [want_op, c.retval] + ([c.args[n_at].value] if n_at is not None else [])
        want = [op, result] + ([number] if n_at is not None else [])
        if got != want:
            errs.append(f"registry call {i}: {c.name} {got[1:]} (trace line {c.line}), the simulated Windows "
                        f"{op} {arg!r} {want[1:]}")
        if errs:
            return errs
    if len(wine) != len(sim_calls):
        more = wine[len(sim_calls)].name if len(wine) > len(sim_calls) else sim_calls[len(wine)][1:3]
        errs.append(f"{len(wine)} registry calls, the simulated Windows {len(sim_calls)}; first extra: {more}")
    return errs


def expected_dialogs(sim_boxes):
    """The dialogs a scenario expects, from the simulated run: each box's text, title, style and
    result, and the key that gives that result."""
    out = []
    for _, text, title, style, result in sim_boxes:
        if result not in RESULT_KEY:
            raise HarnessError(f"the simulated run's box {len(out) + 1} got result {result}: the answers ran out")
        out.append({"answer": RESULT_KEY[result], "text": text, "title": title, "style": style, "result": result})
    return out


def compare_tree(sim, before, after, log, partly=()):
    """What the Wine run deleted, made and changed under C:\\ (as tree_state reads it, the log
    aside) against the simulated run; below a path of partly (a folder whose deletion fails half-way
    under Wine) entries may be gone."""
    errs = []
    made = {k for k in after if k not in before}
    sim_made = {k for k in sim.after if k not in sim.before and k != winpath_key(log)}
    errs += [f"{k} was made under Wine, not in the simulated Windows" for k in sorted(made - sim_made)]
    errs += [f"{k} was made in the simulated Windows, not under Wine" for k in sorted(sim_made - made)]
    loose = [winpath_key(p) for p in partly]
    wine_gone = {k for k in before if k not in after and not any(k.startswith(p + "\\") for p in loose)}
    sim_gone = {k for k in sim.before if k not in sim.after}
    for k in sorted(wine_gone - sim_gone):
        errs.append(f"{k} is gone under Wine, not in the simulated Windows")
    for k in sorted((sim_gone - wine_gone) & set(before)):
        errs.append(f"{k} is gone in the simulated Windows, not under Wine")
    for k, data in sorted(sim.after.items()):
        if data is not None and k in after and k in before and after[k] != hashlib.sha256(data).hexdigest():
            errs.append(f"{k}: its bytes differ from the simulated Windows' after the run")
    return errs


def registry_expected(registry, sim):
    """{planted key: None when the simulated run deleted it, else its planted values}."""
    return {k: (values if k.split("\\", 1)[1].lower() in sim.keys else None)
            for k, values in registry.items() if k.upper().startswith("HKLM\\")}
