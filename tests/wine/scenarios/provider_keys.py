"""The provider keys in every view: on 64-bit Windows Yes at "#17", No at "#18", so that the 64-bit
view's keys go and the 32-bit view's remain; on 32-bit Windows one question, view bits in no access
mask. The simulated Windows gives the questions, the log and every registry call with its access mask."""
from common import MB_YESNOCANCEL, every


def providers(*branches):
    return ["include product.machine"] + [rf"dword HKLM\{branch}\${{PROVIDERS}}\${{PROVIDER{n}}} | Type | 1"
                                          for branch in branches for n in (1, 2, 3)]


SCENARIOS = [
    {"name": "provider_keys_yes_native_no_wow", "machine": providers("SOFTWARE", r"SOFTWARE\Wow6432Node"),
     "answers": {**every("y"), MB_YESNOCANCEL: ["y", "n"]}},
    {"name": "win32_provider_keys_yes", "windows": "win32", "machine": providers("SOFTWARE"), "answers": every("y")},
]
