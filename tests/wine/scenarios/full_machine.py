"""A complete leftover install in both views: every step on its Yes, No and
abort paths. The test build's IFileOperation stand-in does the shell
deletions, registry deletion is Wine's own; the simulated Windows runs the
same machine and answers, and the Wine run must do the same. One run keeps
Wine's own shell, which has no IFileOperation deletion."""
from common import MB_OK, MB_OKCANCEL, MB_YESNOCANCEL


def every(key):
    """OK at the start and the end, key at every question."""
    return {MB_OKCANCEL: ["Return"], MB_YESNOCANCEL: [key] * 20, MB_OK: ["Return"]}


SCENARIOS = [
    {"name": "full_machine_all_yes", "machine": ["full.machine"], "answers": every("y")},
    {"name": "full_machine_all_yes_wine_shell",
     "description": "Wine's own IFileOperation: every deletion logs its E_NOTIMPL and leaves the item",
     "fileop": "wine", "machine": ["full.machine"], "answers": every("y")},
    {"name": "full_machine_all_no", "machine": ["full.machine"], "answers": every("n")},
    {"name": "full_machine_wide_keys_long_version",
     "description": "Keys of several subkeys, deleted in the order the registry hands them out, and a "
                    "version too long for the record's field",
     "machine": ["full.machine"] + [rf"key HKLM\{branch}\TAVO\{name}\Sub" for branch in
                                    ("SOFTWARE", r"SOFTWARE\Wow6432Node") for name in ("A", "Zeta")] +
                [r"sz HKLM\SOFTWARE\${UNINSTALL} | DisplayVersion | 5.1.0.20240401-build.7"],
     "answers": every("y")},
] + [
    # Yes up to question k, then Cancel, and OK in the abort confirmation: the run ends there.
    {"name": f"full_machine_abort_at_question_{k + 1:02d}", "machine": ["full.machine"],
     "answers": {MB_OKCANCEL: ["Return", "Return"], MB_YESNOCANCEL: ["y"] * k + ["Escape"]}}
    for k in range(14)
]
