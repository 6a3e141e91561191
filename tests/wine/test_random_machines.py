"""Checks of the random machines (no Wine needed): a seed gives one scenario,
every line reads back as the harness reads it, and over 200 seeds of each
Windows the rules the two worlds need to agree hold and every kind of machine
the generator is for turns up.
"""

import random
import re
import unittest

import machine
import random_machines as R
import scenario

SEEDS = 200
# The fields each kind of line takes; tests/machines/machine_file.cpp plants nothing else.
FIELDS = {"key": {1}, "sz": {3}, "expand": {3}, "dword": {3}, "qword": {3}, "value": {4},
          "folder": {1}, "file": {1, 2}, "missing": {1}, "attr": {2}}
TYPES = {"sz": 1, "expand": 2, "dword": 4, "qword": 11}
BITS = {"dword": 32, "qword": 64}
NUMBER = re.compile(r"0x[0-9a-fA-F]+|0|[1-9][0-9]*")  # what strtoull and int(x, 0) read alike
FRESH = (r"C:\Program Files", r"C:\Program Files (x86)", r"C:\windows", r"C:\users", r"C:\TAVOTest",
         r"C:\work", R.STARTUP)
# A character no file name holds, a name that ends in a dot or blank, a device's name.
BAD_FILE_NAME = re.compile(r'[<>:"/\\|?*\x00-\x1f]|[. ]$|^$|^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9]) *(\.|$)', re.I)
PATH_VALUES = ("InstallLocation", "InstallPath", "JavaHome")
TEXT_VALUES = ("DisplayName", "DisplayVersion", "InstallDate")
PRODUCT_KEYS = (R.UNINSTALL, "TAVO") + tuple(rf"{R.PROVIDER_PARENT}\{p}" for p in R.PROVIDERS)
BRANCHES = (r"HKLM\SOFTWARE", r"HKLM\SOFTWARE\Wow6432Node")


def upper(text):
    """Case folded as Windows compares names here: ASCII letters only."""
    return "".join(c.upper() if "a" <= c <= "z" else c for c in text)


def prefixes(path):
    parts = path.split("\\")
    return ["\\".join(parts[:i]) for i in range(1, len(parts) + 1)]


def second_byte_backslash(text):
    return any(c.encode("cp932")[1:] == b"\\" for c in text)


def strings_ok(type_, data):
    """Whether the bytes of a string type are texts of code page 932, each ending in its NUL."""
    if type_ == 7:
        parts = data.split(b"\0")
        ok = data == b"\0" or data.endswith(b"\0\0") and all(parts[:-2])
        parts = parts[:-2]
    else:
        parts = [data[:-1]]
        ok = data.endswith(b"\0") and b"\0" not in parts[0]
    try:
        return ok and all(p.decode("cp932").encode("cp932") == p for p in parts)
    except UnicodeDecodeError:
        return False


class Planted:
    """What a scenario plants, read by the harness's reader; check() lists every broken rule."""

    def __init__(self, s):
        self.s, self.problems = s, []
        self.keys, self.values, self.paths, self.missing, self.path_lines = set(), {}, {}, [], 0
        for line in s["machine"]:
            # A "|" in a text is written %7C: any other is a field separator.
            if line.count("|") != line.count(" | "):
                self.fail("a bare |", line)
        entries = machine.read(s["machine"], s["windows"])
        machine.plantable(entries)
        for kind, f in entries:
            self.entry(kind, f)

    def fail(self, why, what):
        self.problems.append(f"{why}: {what!r:.120}")

    def entry(self, kind, f):
        if len(f) not in FIELDS.get(kind, ()):
            return self.fail(f"a {kind} line with {len(f)} fields", f)
        try:
            t = [b.decode("cp932") for b in f]
        except UnicodeDecodeError:
            return self.fail("not code page 932", f)
        if [x.encode("cp932") for x in t] != f:
            self.fail("code page 932 that does not come back from Unicode", f)
        if kind in ("file", "folder"):
            self.path_lines += 1
            self.paths.setdefault(t[0], set()).add(kind)
        elif kind == "missing":
            self.missing.append(upper(t[0]))
        elif kind != "attr":
            self.keys.add(t[0])
            if kind != "key":
                self.value(kind, t, f)

    def value(self, kind, t, f):
        if any(ord(c) < 0x20 for c in t[1]) or len(f[1]) > 255:
            self.fail("a bad value name", t[:2])
        if kind in BITS and not (NUMBER.fullmatch(t[2]) and int(t[2], 0) < 2 ** BITS[kind]):
            self.fail("a bad number", t)
        if kind in ("sz", "expand") and "\0" in t[2]:
            self.fail("a NUL in a text", t)
        type_, data = (TYPES[kind], f[2]) if kind in TYPES else (int(t[2]), bytes.fromhex(t[3]))
        if kind == "value" and (not data or type_ in (1, 2, 7) and not strings_ok(type_, data)):
            self.fail("bad bytes for the type", t)
        self.values[(upper(t[0]), upper(t[1]))] = (type_, data, t[0], t[1])

    def texts(self, names):
        """(key, name, text) of the string values of these names."""
        return [(k, n, d.rstrip(b"\0").decode("cp932")) for t, d, k, n in self.values.values()
                if n in names and t in (1, 2)]

    def folders(self):
        return {upper(q) for q, kinds in self.paths.items() if "folder" in kinds}

    def check(self):
        children = {}
        for key in self.keys:
            for p in prefixes(key)[1:]:
                parent, name = p.rsplit("\\", 1)
                children.setdefault(upper(parent), set()).add(name)
        for names in children.values():
            sim = sorted(names, key=lambda n: upper(n).encode("cp932"))
            if sim != sorted(names, key=lambda n: n.lower().encode("utf-16-be")):
                self.fail("siblings that sort apart", sim)
            if len({upper(n) for n in names}) < len(names):
                self.fail("siblings that differ by case only", sim)
            for n in names:
                if not n or any(ord(c) < 0x20 for c in n) or len(n.encode("cp932")) > 255:
                    self.fail("a bad key name", n)
        spelled = {}
        for path, kinds in self.paths.items():
            for p in prefixes(path):
                spelled.setdefault(upper(p), set()).add(p)
            below = any(upper(q).startswith(upper(path) + "\\") for q in self.paths)
            if len(kinds) > 1 or "file" in kinds and below:
                self.fail("a file where a folder is", path)
            if len(path.encode("cp932")) >= 240:
                self.fail("a path too long", path)
            if any(upper(path) == m or upper(path).startswith(m + "\\") for m in self.missing):
                self.fail("a path in a removed folder", path)
            for c in path.split("\\")[1:]:
                if BAD_FILE_NAME.search(c) or len(c.encode("cp932")) >= 255 or len(c.encode("utf-8")) > 255:
                    self.fail("a name no file may have", c)
        self.problems += [f"paths that differ by case only: {s}" for s in spelled.values() if len(s) > 1]
        if len(self.values) > R.MAX_VALUES or self.path_lines > R.MAX_PATHS:
            self.fail("too big to plant quickly", (len(self.values), self.path_lines))
        fresh = {upper(p) for f in FRESH for p in prefixes(f)}
        for key, name, text in self.texts(PATH_VALUES):
            path = upper(text.rstrip("\\"))
            if path in fresh or re.match(r"[A-Z]:(?!\\)|\\", path) or {".", ".."} & set(path.split("\\")):
                self.fail("a registry path to a folder of the fresh machine", (key, name, text))
        s = self.s
        if (s["start"] not in ("Return", "Escape") or len(s["answers"]) < 30
                or not set(s["answers"]) <= {"y", "n", "Escape"}
                or not set(s["abort_confirm"]) <= {"Return", "Escape"}
                or len(s["abort_confirm"]) != s["answers"].count("Escape")):
            self.fail("answers the boxes cannot take", s)
        return self.problems


def views_with(p, key):
    """The views in which key is planted."""
    return [b for b in BRANCHES if upper(rf"{b}\{key}") in map(upper, p.keys)]


def deep_below_product(p, depth):
    tops = [rf"{b}\{pk}" for pk in PRODUCT_KEYS for b in BRANCHES]
    return any(upper(k).startswith(upper(top) + "\\") and k.count("\\") - top.count("\\") >= depth
               for k in p.keys for top in tops)


# What the generator is for, each of which some of the 400 machines must show.
FEATURES = {
    "the full install as the base": lambda p: "include full.machine" in p.s["machine"],
    "a product key in one view only": lambda p: any(len(views_with(p, k)) == 1 for k in PRODUCT_KEYS)
    and p.s["windows"] == "win64",
    "a second byte 0x5C in a file name": lambda p: any(map(second_byte_backslash, p.paths)),
    "... in a key name": lambda p: any(second_byte_backslash(k.split("\\", 2)[2]) for k in p.keys),
    "... in a value name": lambda p: any(second_byte_backslash(n) for *_, n in p.values.values()),
    "a tree 6 deep below a product key": lambda p: deep_below_product(p, 6),
    "Wine's provider beside the product's": lambda p: any(k.endswith(r"\Microsoft Base Cryptographic Provider v1.0")
                                                          for k in p.keys),
    "other.jar beside the archives": lambda p: any(k.endswith(r"\lib\ext\other.jar") for k in p.paths),
    "a registry path to a planted folder": lambda p: any(upper(t.rstrip("\\")) in p.folders()
                                                         for *_, t in p.texts(PATH_VALUES)),
    "a registry path to nothing there": lambda p: any(
        t.startswith("C:\\") and not any(upper(q).startswith(upper(t.rstrip("\\"))) for q in p.paths)
        for *_, t in p.texts(PATH_VALUES)),
    "the setup cache without the Uninstall entry": lambda p: any(R.CACHE in q for q in p.paths)
    and not views_with(p, R.UNINSTALL),
    "the setup cache in a moved Program Files": lambda p: p.texts(("ProgramFilesDir",)) and any(
        R.CACHE in q and not q.startswith(r"C:\Program Files") for q in p.paths),
    "Program Files (x86) moved": lambda p: p.texts(("ProgramFilesDir (x86)",)),
    "the Startup folder removed": lambda p: upper(R.STARTUP) in p.missing,
    "the Start menu removed": lambda p: upper(R.START_MENU) in p.missing,
    "Cancel at the start": lambda p: p.s["start"] == "Escape",
    "an abort confirmed": lambda p: "Return" in p.s["abort_confirm"],
    "an abort declined": lambda p: "Escape" in p.s["abort_confirm"],
}
FEATURES.update({f"a value of type {t}": (lambda t: lambda p: any(v[0] == t for v in p.values.values()))(t)
                 for t in (0, 1, 2, 3, 4, 7, 11)})
FEATURES.update({f"a {n}-byte {what}": (lambda n, names: lambda p: any(
    len(t.encode("cp932")) == n for *_, t in p.texts(names)))(n, names)
    for n in R.LIMITS for what, names in (("path", PATH_VALUES), ("name, version or date", TEXT_VALUES))})


class RandomMachinesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.planted = [Planted(s) for w in ("win64", "win32") for s in R.scenarios(SEEDS, 0, w)]

    def test_a_seed_gives_one_scenario(self):
        for seed, windows in [(seed, w) for seed in range(1000, 1050) for w in ("win64", "win32")]:
            random.seed(seed)  # the generator draws from its own seed, not from the module's
            s = R.random_scenario(seed, windows)
            random.seed(seed + 1)
            self.assertEqual(R.random_scenario(seed, windows), s)
            self.assertEqual((s["name"], s["windows"]), (f"random_{windows}_{seed}", windows))
            self.assertNotEqual(R.random_scenario(seed + 1, windows)["machine"], s["machine"])

    def test_rules_hold_over_many_seeds(self):
        for p in self.planted:
            with self.subTest(p.s["name"]):
                self.assertEqual(p.check(), [])
                self.assertEqual(scenario.validate_scenario(R.harness_scenario(p.s)), [])

    def test_every_kind_of_machine_turns_up(self):
        missed = [name for name, shows in FEATURES.items() if not any(shows(p) for p in self.planted)]
        self.assertEqual(missed, [])


if __name__ == "__main__":
    unittest.main()
