"""Part "whole" of the Wine benchmarks: a run answered at once from the
start dialog to the closing one, on an empty machine and on the complete demo
machine, timed from the "#1" banner to the "#25" banner and split into the
time spent waiting for answers and the rest."""

import oracle
from common import MB_OK, MB_OKCANCEL, MB_YESNOCANCEL
from scenario import DEFAULT_EXE_AT
from wineprefix import current_user
from logsteps import CONFIRM, banners, log_lines, ms_between

EVERY_YES = {MB_OKCANCEL: ["Return"], MB_YESNOCANCEL: ["y"] * 20, MB_OK: ["Return"]}


def whole_scenarios():
    """[(case, scenario)]: the empty and the full machine answered Yes throughout; the simulated
    Windows' run of the same machine gives each its expected log."""
    return [("empty", {"name": "bench_empty", "machine": [], "answers": EVERY_YES}),
            # Wine's own shell, as the figures in docs/performance.md were taken: each deletion
            # fails at once instead of going through the test stand-in, so the planted files stay.
            ("full", {"name": "bench_full", "machine": ["full.machine"], "fileop": "wine",
                      "answers": EVERY_YES})]


def analyse_whole(log, watch_lines):
    """Figures of one whole run from its log and the watcher's line times."""
    lines = log_lines(log)
    bans = banners(lines)
    if not bans or bans[0][1] != 1 or bans[-1][1] != 25:
        return {"error": "log does not run from #1 to #25"}
    t_first = bans[0][2]
    d = {"banners": [(step, ms_between(t_first, t)) for _, step, t in bans],
         "total_ms": ms_between(t_first, bans[-1][2])}
    # Log clock: a banner interval holding a question (or, before #25, the
    # closing dialog) counts as a dialog interval; the others are pure work.
    dialog_ms = work_ms = 0
    for k, ((i, _, t), (j, _, u)) in enumerate(zip(bans, bans[1:])):
        if any(l.startswith(CONFIRM) for l in lines[i + 1:j]) or k == len(bans) - 2:
            dialog_ms += ms_between(t, u)
        else:
            work_ms += ms_between(t, u)
    d["log_dialog_intervals_ms"] = dialog_ms
    d["log_work_intervals_ms"] = work_ms
    d["questions"] = sum(1 for l in lines if l.startswith(CONFIRM))
    # Host clock: each answered box is the time from the line written just
    # before it was shown to the line written just after it closed.
    if [w[1] for w in watch_lines] != lines:
        d["error"] = "watcher lines do not match the log"
        return d
    t = [w[0] for w in watch_lines]
    waits = [(t[i] - t[i - 1]) * 1000 for i, l in enumerate(lines)
             if l.startswith(CONFIRM) or i == len(lines) - 1]
    d["host_line_ms"] = [round((x - t[0]) * 1000, 1) for x in t]
    d["host_total_ms"] = (t[-1] - t[0]) * 1000
    d["host_answer_ms"] = sum(waits)
    d["host_answer_each_ms"] = [round(w, 1) for w in waits]
    d["host_work_ms"] = d["host_total_ms"] - d["host_answer_ms"]
    return d


def work_gaps(case, runs):
    """The gaps between two log lines that are not an answer, by the line that
    ended them, over runs: [(line index, line text, [ms per run])]."""
    _, sim = oracle.scenario_run(dict(whole_scenarios())[case], current_user(), DEFAULT_EXE_AT.rsplit("\\", 1)[0])
    lines = log_lines(sim.log)
    gaps = {}
    for r in runs:
        t = r.get("host_line_ms") or []
        if len(t) != len(lines):
            continue
        for i in range(1, len(t)):
            if not (lines[i].startswith(CONFIRM) or i == len(t) - 1):
                gaps.setdefault(i, []).append(t[i] - t[i - 1])
    return [(i, lines[i].decode("cp932", "replace"), v) for i, v in sorted(gaps.items())]
