"""32-bit Windows (a win32 prefix): one registry view, so no "(Wow6432)" step,
no view bits in any registry access mask, and the "ProgramFiles" variable
names the Program Files folder. The simulated Windows runs the same 32-bit
machine; the test build's IFileOperation stand-in does the shell deletions,
registry deletion is Wine's own."""
from common import MB_OK, MB_OKCANCEL, MB_YESNOCANCEL, DEFAULT_RELAY_INCLUDE

PROFILE_LOG = r"C:\users\{user}\TAVO\TAVOSweeper.log"
SYSTEM_INFO_CALLS = ["kernel32.GetNativeSystemInfo", "kernelbase.GetNativeSystemInfo",
                     "kernel32.GetSystemInfo", "kernelbase.GetSystemInfo"]


def every(key):
    """OK at the start and the end, key at every question."""
    return {MB_OKCANCEL: ["Return"], MB_YESNOCANCEL: [key] * 20, MB_OK: ["Return"]}


SCENARIOS = [
    {
        "name": "win32_empty_machine_log_in_cwd",
        "description": "Empty 32-bit machine: OS=32bit, no Wow6432 step, KEY_READ probes without view bits",
        "machine": [],
        "answers": every("y"),
        # 32-bit Windows says so through GetNativeSystemInfo too, and the
        # Program Files folder comes from ProgramFiles (ProgramW6432 is not set).
        "relay_include": list(DEFAULT_RELAY_INCLUDE) + SYSTEM_INFO_CALLS + ["msvcrt.getenv_s"],
        "calls": [("GetNativeSystemInfo", (None,), None), ("getenv_s", (None, None, 260, "ProgramFiles"), 0)],
        "not_called": ["RegDeleteKeyExA", "kernel32.GetSystemInfo", "kernelbase.GetSystemInfo"],
    },
    {
        "name": "win32_log_in_profile_tavo_folder",
        "description": "The profile's TAVO folder exists: the log goes there, none to the current directory",
        "machine": [r"folder C:\users\{user}\TAVO"],
        "answers": every("y"),
    },
    {
        "name": "win32_setup_cache_under_moved_program_files",
        "description": "The setup cache is looked for under the folder the ProgramFiles variable names",
        "machine": ["include product.machine",
                    r"sz HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion | ProgramFilesDir | C:\Programme",
                    r"folder C:\Programme\${CACHE}"],
        "answers": every("n"),
    },
    {
        "name": "win32_provider_keys_yes",
        "description": "Provider keys: one question, deletion opens 0x000A, RegDeleteKeyExA with view 0",
        "machine": ["include product.machine"] + [rf"dword HKLM\SOFTWARE\${{PROVIDERS}}\${{PROVIDER{n}}} | Type | 1"
                                                  for n in (1, 2, 3)],
        "answers": every("y"),
    },
    {"name": "win32_full_machine_all_yes", "machine": ["full.machine"], "answers": every("y"),
     "not_called": ["kernel32.SetDllDirectoryA"]},
    {"name": "win32_full_machine_all_no", "machine": ["full.machine"], "answers": every("n")},
] + [
    # Yes up to question k, then Cancel, and OK in the abort confirmation: the run ends there.
    {"name": f"win32_full_machine_abort_at_question_{k + 1:02d}", "machine": ["full.machine"],
     "answers": {MB_OKCANCEL: ["Return", "Return"], MB_YESNOCANCEL: ["y"] * k + ["Escape"]}}
    for k in range(8)
]

for s in SCENARIOS:
    s["windows"] = "win32"
