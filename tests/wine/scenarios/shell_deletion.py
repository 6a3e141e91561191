"""Deletion through the shell in the shipped exe: what a Yes removes and what
stays beside it, under code page 932 names, and every way a deletion fails,
real or injected through the test build's IFileOperation stand-in. The trace
checks of every scenario (one object per item, flags 0x214, no sink, one
PerformOperations, GetAnyOperationsAborted asked, each object released once)
apply here too."""
from common import every
import machine

CACHE = r"C:\Program Files" + "\\" + machine.names()["CACHE"]
EVERY_YES = every("y")

SCENARIOS = [
    {"name": f"{prefix}japanese_names_all_yes", "windows": windows, "machine": ["japanese.machine"],
     "description": "Each confirmed item goes whole, every decoy beside it stays", "answers": EVERY_YES}
    for prefix, windows in (("", "win64"), ("win32_", "win32"))
] + [
    {
        "name": "full_machine_yes_deletions_fail",
        "description": "A file held open in the setup cache, and DeleteItem, PerformOperations (cancelled, "
                       "access denied) and an aborted part injected: each logs its line, that item stays, "
                       "the run goes on",
        "machine": ["full.machine", rf"file {CACHE}\data1.cab | cab"],
        # The setup cache's deletion (the second) meets a file another process holds open: under Wine for
        # real, in the simulated Windows as the sharing violation the shell then reports.
        "hold_open": [CACHE + r"\setup.ini"],
        "sim_shell_fail": [("PerformOperations", 0x80070020, 2)],
        "partly_deleted": [CACHE],
        # An injected failure leaves the LastError of the calls before it, and a real one Wine's shell's:
        # Wine's shell sets it on success too (2 after a parse), the simulated one does not.
        "lasterror_differs": {"IFileOperation::": "Wine's shell sets LastError where Windows' need not"},
        "shell_fail": [("DeleteItem", 0x80004005, 4), ("PerformOperations", 0x80270000, 5),
                       ("GetAnyOperationsAborted", 1, 10), ("PerformOperations", 0x80070005, 16)],
        "answers": EVERY_YES,
    },
    {
        "name": "full_machine_yes_class_not_registered",
        "description": "CLSID_FileOperation not registered: every deletion logs the CoCreateInstance error, "
                       "nothing is deleted, the registry steps go on",
        "fileop": "unregistered",
        "machine": ["full.machine"],
        "lasterror_differs": {"CoCreateInstance ERROR": "Wine's ole32 leaves 0 after its first failed creation, "
                                                        "0x36B7 after the next ones"},
        "answers": EVERY_YES,
    },
]
