"""Checks of the random machines (no Wine needed): a seed gives one scenario,
every line reads back as the harness and the simulated Windows read it, and
over 200 seeds of each Windows every kind of machine the generator is for turns
up. Whether the two worlds agree on a machine is for the Wine runs to say.
"""

import random
import unittest

import machine
import random_machines as R
import scenario
from common import MB_OKCANCEL, MB_YESNOCANCEL

SEEDS = 200
# The fields each kind of line takes: a line read otherwise would plant something else, alike in both worlds.
FIELDS = {"key": {1}, "sz": {3}, "expand": {3}, "dword": {3}, "value": {4}, "folder": {1}, "file": {1, 2},
          "missing": {1}, "attr": {2}}
PRODUCT_KEYS = (R.UNINSTALL, "TAVO") + tuple(rf"{R.PROVIDER_PARENT}\{p}" for p in R.PROVIDERS)
BRANCHES = (r"HKLM\SOFTWARE", r"HKLM\SOFTWARE\Wow6432Node")
PRODUCT_TOPS = [rf"{b}\{k}".upper() + "\\" for k in PRODUCT_KEYS for b in BRANCHES]
PATH_VALUES = ("InstallLocation", "InstallPath", "JavaHome")
TEXT_VALUES = ("DisplayName", "DisplayVersion", "InstallDate")


class Planted:
    """What a scenario plants, as the harness reads it."""

    def __init__(self, s):
        self.s, self.entries = s, machine.read(s["machine"], s["windows"])
        registry, folders, files, _, self.missing = machine.plantable(self.entries)
        self.keys = {k.upper(): k for k in registry}
        # (key, name, type, the text of a string)
        self.values = [(k, n, *({str: (1, v), int: (4, None)}.get(type(v)) or
                                (v[0], v[1][:-1].decode("cp932") if v[0] == 2 else None)))
                       for k, values in registry.items() for n, v in values.items()]
        self.folders, self.paths = {f.upper() for f in folders}, folders + list(files)
        self.start, *self.confirm = s["answers"][MB_OKCANCEL]

    def texts(self, names):
        return [t for _, n, _, t in self.values if n in names and t is not None]

    def views_with(self, key):
        return [b for b in BRANCHES if rf"{b}\{key}".upper() in self.keys]


def second_byte_backslash(text):
    return any(c.encode("cp932")[1:] == b"\\" for c in text)


# What the generator is for, each of which some of the 400 machines must show.
FEATURES = {
    "the full install as the base": lambda p: "include full.machine" in p.s["machine"],
    "a product key in one view only": lambda p: any(len(p.views_with(k)) == 1 for k in PRODUCT_KEYS)
    and p.s["windows"] == "win64",
    "a second byte 0x5C in a file name": lambda p: any(map(second_byte_backslash, p.paths)),
    "... in a key name": lambda p: any(second_byte_backslash(k.split("\\", 2)[2]) for k in p.keys.values()),
    "... in a value name": lambda p: any(second_byte_backslash(n) for _, n, _, _ in p.values),
    "a tree 6 deep below a product key": lambda p: any(k.startswith(top) and k.count("\\") - top.count("\\") >= 5
                                                       for k in p.keys for top in PRODUCT_TOPS),
    "Wine's provider beside the product's": lambda p: any(k.endswith("\\" + R.WINE_PROVIDER.upper()) for k in p.keys),
    "other.jar beside the archives": lambda p: any(q.endswith(r"\lib\ext\other.jar") for q in p.paths),
    "a registry path to a planted folder": lambda p: any(t.rstrip("\\").upper() in p.folders
                                                         for t in p.texts(PATH_VALUES)),
    "a registry path to nothing there": lambda p: any(t.startswith("C:\\") and not any(
        q.upper().startswith(t.rstrip("\\").upper()) for q in p.paths) for t in p.texts(PATH_VALUES)),
    "the setup cache without the Uninstall entry": lambda p: any(R.CACHE in q for q in p.paths)
    and not p.views_with(R.UNINSTALL),
    "the setup cache in a moved Program Files": lambda p: p.texts(("ProgramFilesDir",)) and any(
        R.CACHE in q and not q.startswith(r"C:\Program Files") for q in p.paths),
    "Program Files (x86) moved": lambda p: p.texts(("ProgramFilesDir (x86)",)),
    "the Startup folder removed": lambda p: R.STARTUP in p.missing,
    "the Start menu removed": lambda p: R.START_MENU in p.missing,
    "Cancel at the start": lambda p: p.start == "Escape",
    "an abort confirmed": lambda p: "Return" in p.confirm,
    "an abort declined": lambda p: "Escape" in p.confirm,
}
FEATURES.update({f"a value of type {t}": (lambda t: lambda p: any(v[2] == t for v in p.values))(t)
                 for t in (0, 1, 2, 3, 4, 7, 11)})
FEATURES.update({f"a {n}-byte {what}": (lambda n, names: lambda p: any(
    len(t.encode("cp932")) == n for t in p.texts(names)))(n, names)
    for n in R.LIMITS for what, names in (("path", PATH_VALUES), ("name, version or date", TEXT_VALUES))})
FEATURES.update({f"the first Cancel at question {k + 1}": (lambda k: lambda p: (
    p.s["answers"][MB_YESNOCANCEL] + ["Escape"]).index("Escape") == k)(k) for k in range(14)})


class RandomMachinesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.planted = [Planted(R.random_scenario(seed, w)) for w in ("win64", "win32") for seed in range(SEEDS)]

    def test_a_seed_gives_one_scenario(self):
        for p in self.planted[::4]:
            seed, windows = int(p.s["name"].rsplit("_", 1)[1]), p.s["windows"]
            random.seed(seed)  # the generator draws from its own seed, not from the module's
            self.assertEqual(R.random_scenario(seed, windows), p.s)
            self.assertNotEqual(R.random_scenario(seed + 1, windows)["machine"], p.s["machine"])

    def test_every_line_reads_back(self):
        for p in self.planted:
            with self.subTest(p.s["name"]):
                self.assertEqual([(k, f) for k, f in p.entries if len(f) not in FIELDS[k]], [])
                self.assertEqual(scenario.validate_scenario(p.s), [])
                # Too big a machine would not show in the runs, only make them slow.
                self.assertLessEqual(len(p.values), R.MAX_VALUES)
                self.assertLessEqual(len(p.paths), R.MAX_PATHS)

    def test_every_kind_of_machine_turns_up(self):
        # Each but the base itself shows without the full base too, which holds some of them.
        base = FEATURES["the full install as the base"]
        missed = [name for name, shows in FEATURES.items()
                  if not any(shows(p) and (shows is base or not base(p)) for p in self.planted)]
        self.assertEqual(missed, [])


if __name__ == "__main__":
    unittest.main()
