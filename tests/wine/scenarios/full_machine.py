"""A complete leftover install (full.machine): every step on its Yes, No and abort paths, in both
Windows. The test build's IFileOperation stand-in does the shell deletions, registry deletion is
Wine's own; one run keeps Wine's own shell, which has no IFileOperation deletion."""
from common import MB_OKCANCEL, MB_YESNOCANCEL, every

# The questions of full.machine on each Windows: 32-bit Windows has no Wow6432 steps.
QUESTIONS = {"win64": 14, "win32": 8}
PREFIX = {"win64": "", "win32": "win32_"}


def full(name, windows="win64", extra=(), **fields):
    return {"name": PREFIX[windows] + name, "windows": windows, "machine": ["full.machine", *extra], **fields}


SCENARIOS = [
    full("full_machine_all_yes_wine_shell", fileop="wine", answers=every("y"),
         description="Wine's own IFileOperation: every deletion logs its E_NOTIMPL and leaves the item"),
    full("full_machine_wide_keys_long_version", answers=every("y"),
         description="Keys of several subkeys, deleted in the order the registry hands them out, and a "
                     "version too long for the record's field",
         extra=[rf"key HKLM\{branch}\TAVO\{name}\Sub" for branch in ("SOFTWARE", r"SOFTWARE\Wow6432Node")
                for name in ("A", "Zeta")] + [r"sz HKLM\SOFTWARE\${UNINSTALL} | DisplayVersion | 5.1.0.20240401-build.7"]),
] + [
    # Wine has SetDefaultDllDirectories: the tool needs no fallback.
    full(f"full_machine_all_{word}", windows, answers=every(key), not_called=["kernel32.SetDllDirectoryA"])
    for windows in QUESTIONS for word, key in (("yes", "y"), ("no", "n"))
] + [
    # Yes up to question k, then Cancel, and OK in the abort confirmation: the run ends there.
    full(f"full_machine_abort_at_question_{k + 1:02d}", windows,
         answers={MB_OKCANCEL: ["Return", "Return"], MB_YESNOCANCEL: ["y"] * k + ["Escape"]})
    for windows, n in QUESTIONS.items() for k in range(n)
]
