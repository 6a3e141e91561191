"""The provider keys in both views: Yes at "#17", No at "#18". The simulated
Windows gives the questions, the log and every registry call with its access
mask; afterwards the 64-bit view's keys are gone and the 32-bit view's
remain."""
from common import MB_OK, MB_OKCANCEL, MB_YESNOCANCEL

SCENARIOS = [{
    "name": "provider_keys_yes_native_no_wow",
    "machine": ["include product.machine"] + [
        rf"dword HKLM\{branch}\${{PROVIDERS}}\${{PROVIDER{n}}} | Type | 1"
        for branch in ("SOFTWARE", r"SOFTWARE\Wow6432Node") for n in (1, 2, 3)],
    "answers": {MB_OKCANCEL: ["Return"], MB_YESNOCANCEL: ["y", "n"], MB_OK: ["Return"]},
}]
