"""Start, end and the log's place: the run skeleton on an empty machine, in both Windows (32-bit
Windows has one registry view and its "ProgramFiles" names the Program Files folder)."""
from common import IDCANCEL, DEFAULT_RELAY_INCLUDE, every

OK = every("y")
PROFILE_TAVO = r"folder C:\users\{user}\TAVO"
# kernel32 forwards both to kernelbase; GetProcAddress hands out whichever the
# relay wraps, so both names are traced.
SYSTEM_INFO_CALLS = ["kernel32.GetNativeSystemInfo", "kernelbase.GetNativeSystemInfo",
                     "kernel32.GetSystemInfo", "kernelbase.GetSystemInfo"]
SYSTEM_INFO_TRACED = list(DEFAULT_RELAY_INCLUDE) + SYSTEM_INFO_CALLS + ["msvcrt.getenv_s"]


def run(name, description, machine=(), answers=OK, **fields):
    return {"name": name, "description": description, "machine": list(machine), "answers": answers, **fields}


SCENARIOS = [
    run("cancel_at_start", "Cancel at the start dialog: exit 0, no log anywhere, no registry access",
        [PROFILE_TAVO], ["Escape"]),
    run("empty_machine_log_in_cwd",
        "OK on an empty machine: every banner of a 64-bit run, the closing dialog; the native system info "
        "decides, the Program Files folders come from ProgramW6432 and ProgramFiles(x86) (in a WOW64 "
        "process ProgramFiles names the x86 one)",
        relay_include=SYSTEM_INFO_TRACED,
        calls=[("GetNativeSystemInfo", (None,), None), ("getenv_s", (None, None, 260, "ProgramW6432"), 0),
               ("getenv_s", (None, None, 260, "ProgramFiles(x86)"), 0)],
        not_called=["kernel32.GetSystemInfo", "kernelbase.GetSystemInfo"]),
    run("win32_empty_machine_log_in_cwd",
        "Empty 32-bit machine: OS=32bit, no Wow6432 step, KEY_READ probes without view bits; "
        "GetNativeSystemInfo says 32-bit, ProgramFiles names Program Files (ProgramW6432 is not set)",
        windows="win32", relay_include=SYSTEM_INFO_TRACED,
        calls=[("GetNativeSystemInfo", (None,), None), ("getenv_s", (None, None, 260, "ProgramFiles"), 0)],
        not_called=["RegDeleteKeyExA", "kernel32.GetSystemInfo", "kernelbase.GetSystemInfo"]),
    run("log_in_profile_tavo_folder_appends",
        "The profile's TAVO folder holds the log; a second run appends to the first", [PROFILE_TAVO], runs=2),
    run("win32_log_in_profile_tavo_folder",
        "The profile's TAVO folder exists: the log goes there, none to the current directory",
        [PROFILE_TAVO], windows="win32"),
    run("win32_setup_cache_under_moved_program_files",
        "The setup cache is looked for under the folder the ProgramFiles variable names",
        ["include product.machine", r"sz HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion | ProgramFilesDir | "
         r"C:\Programme", r"folder C:\Programme\${CACHE}"], every("n"), windows="win32"),
    run("two_runs_append_to_one_log", "Two runs in a row: the second run's lines follow the first run's", runs=2),
    run("tavo_file_in_profile_means_cwd",
        "A file named TAVO in the profile: the log goes to the current directory",
        [r"file C:\users\{user}\TAVO | not a folder", r"folder C:\work dir"], cwd=r"C:\work dir"),
    run("dll_search_restricted_before_com",
        "The DLL search is cut down to the system folder before COM or any dialog", answers=["Escape"],
        relay_include=["kernel32.SetDefaultDllDirectories", "kernelbase.SetDefaultDllDirectories",
                       "kernel32.SetDllDirectoryA", "kernelbase.SetDllDirectoryA", "ole32.CoInitialize",
                       "ole32.CoInitializeEx", "user32.MessageBoxA"],
        # LOAD_LIBRARY_SEARCH_SYSTEM32; Wine has the newer call, so no fallback.
        calls=[("SetDefaultDllDirectories", (0x800,), 1), ("ole32.CoInitialize", (0,), None),
               ("user32.MessageBoxA", (0,), IDCANCEL)],
        not_called=["kernel32.SetDllDirectoryA", "kernelbase.SetDllDirectoryA"]),
    run("startup_folder_missing",
        "The common Startup folder is missing: the tool asks the shell for it without having it created, "
        "and it stays missing", ["include product.machine", "missing ${STARTUP}"]),
] + [
    run("log_held_open_" + how,
        f"Another process holds the log open ({how}), sharing reading and writing: the tool opens it for "
        "nobody else, so every open fails; the run goes on, ends as usual and writes nothing into that file",
        [r"file C:\TAVOTest\TAVOSweeper.log | held%0D%0A"],
        # A real holder under Wine; the simulated Windows has the file locked.
        hold_open=[(r"C:\TAVOTest\TAVOSweeper.log", how)])
    for how in ("shared", "reading", "writing")
]
