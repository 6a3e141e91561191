"""Start, end and the log's place: the run skeleton on an empty machine, in both Windows (32-bit
Windows has one registry view and its "ProgramFiles" names the Program Files folder)."""
from common import IDCANCEL, DEFAULT_RELAY_INCLUDE, every

OK = every("y")
# kernel32 forwards both to kernelbase; GetProcAddress hands out whichever the
# relay wraps, so both names are traced.
SYSTEM_INFO_CALLS = ["kernel32.GetNativeSystemInfo", "kernelbase.GetNativeSystemInfo",
                     "kernel32.GetSystemInfo", "kernelbase.GetSystemInfo"]

SCENARIOS = [
    {
        "name": "cancel_at_start",
        "description": "Cancel at the start dialog: exit 0, no log anywhere, no registry access",
        "machine": [r"folder C:\users\{user}\TAVO"],
        "answers": ["Escape"],
    },
    {
        "name": "empty_machine_log_in_cwd",
        "description": "OK on an empty machine: every banner of a 64-bit run, the closing dialog; "
                       "the native system info decides, the Program Files folders come from "
                       "ProgramW6432 and ProgramFiles(x86) (in a WOW64 process ProgramFiles names the x86 one)",
        "machine": [],
        "answers": OK,
        "relay_include": list(DEFAULT_RELAY_INCLUDE) + SYSTEM_INFO_CALLS + ["msvcrt.getenv_s"],
        "calls": [("GetNativeSystemInfo", (None,), None),
                  ("getenv_s", (None, None, 260, "ProgramW6432"), 0),
                  ("getenv_s", (None, None, 260, "ProgramFiles(x86)"), 0)],
        "not_called": ["kernel32.GetSystemInfo", "kernelbase.GetSystemInfo"],
    },
    {
        "name": "win32_empty_machine_log_in_cwd",
        "windows": "win32",
        "description": "Empty 32-bit machine: OS=32bit, no Wow6432 step, KEY_READ probes without view bits; "
                       "GetNativeSystemInfo says 32-bit, ProgramFiles names Program Files (ProgramW6432 is not set)",
        "machine": [],
        "answers": OK,
        "relay_include": list(DEFAULT_RELAY_INCLUDE) + SYSTEM_INFO_CALLS + ["msvcrt.getenv_s"],
        "calls": [("GetNativeSystemInfo", (None,), None), ("getenv_s", (None, None, 260, "ProgramFiles"), 0)],
        "not_called": ["RegDeleteKeyExA", "kernel32.GetSystemInfo", "kernelbase.GetSystemInfo"],
    },
    {
        "name": "log_in_profile_tavo_folder_appends",
        "description": "The profile's TAVO folder holds the log; a second run appends to the first",
        "machine": [r"folder C:\users\{user}\TAVO"],
        "runs": 2,
        "answers": OK,
    },
    {
        "name": "win32_log_in_profile_tavo_folder",
        "windows": "win32",
        "description": "The profile's TAVO folder exists: the log goes there, none to the current directory",
        "machine": [r"folder C:\users\{user}\TAVO"],
        "answers": OK,
    },
    {
        "name": "win32_setup_cache_under_moved_program_files",
        "windows": "win32",
        "description": "The setup cache is looked for under the folder the ProgramFiles variable names",
        "machine": ["include product.machine",
                    r"sz HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion | ProgramFilesDir | C:\Programme",
                    r"folder C:\Programme\${CACHE}"],
        "answers": every("n"),
    },
    {
        "name": "two_runs_append_to_one_log",
        "description": "Two runs in a row: the second run's lines follow the first run's",
        "machine": [],
        "runs": 2,
        "answers": OK,
    },
    {
        "name": "tavo_file_in_profile_means_cwd",
        "description": "A file named TAVO in the profile: the log goes to the current directory",
        "machine": [r"file C:\users\{user}\TAVO | not a folder", r"folder C:\work dir"],
        "cwd": r"C:\work dir",
        "answers": OK,
    },
    {
        "name": "dll_search_restricted_before_com",
        "description": "The DLL search is cut down to the system folder before COM or any dialog",
        "machine": [],
        "answers": ["Escape"],
        "relay_include": ["kernel32.SetDefaultDllDirectories", "kernelbase.SetDefaultDllDirectories",
                          "kernel32.SetDllDirectoryA",
                          "kernelbase.SetDllDirectoryA", "ole32.CoInitialize",
                          "ole32.CoInitializeEx", "user32.MessageBoxA"],
        # LOAD_LIBRARY_SEARCH_SYSTEM32; Wine has the newer call, so no fallback.
        "calls": [("SetDefaultDllDirectories", (0x800,), 1),
                  ("ole32.CoInitialize", (0,), None),
                  ("user32.MessageBoxA", (0,), IDCANCEL)],
        "not_called": ["kernel32.SetDllDirectoryA", "kernelbase.SetDllDirectoryA"],
    },
    {
        "name": "startup_folder_missing",
        "description": "The common Startup folder is missing: the tool asks the shell for it without having "
                       "it created, and it stays missing",
        "machine": ["include product.machine", "missing ${STARTUP}"],
        "answers": OK,
    },
] + [
    {
        "name": "log_held_open_" + how,
        "description": f"Another process holds the log open ({how}), sharing reading and writing: the tool "
                       "opens it for nobody else, so every open fails; the run goes on, ends as usual and "
                       "writes nothing into that file",
        "machine": [r"file C:\TAVOTest\TAVOSweeper.log | held%0D%0A"],
        # A real holder under Wine; the simulated Windows has the file locked.
        "hold_open": [(r"C:\TAVOTest\TAVOSweeper.log", how)],
        "answers": OK,
    } for how in ("shared", "reading", "writing")
]
