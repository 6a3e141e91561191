r"""Random scenarios: a machine (lines of tests/machines/machine_file.h) and
answers by the boxes' buttons (more than a run asks), drawn from (seed,
windows) alone. The simulated Windows and Wine run them and must do the same,
so nothing is drawn on which the two worlds could differ for reasons of their own:
  - texts are code page 932 (Wine keeps Unicode) without NUL, names without
    control characters;
  - sibling registry keys sort alike in the simulated Windows (code page 932
    bytes, ASCII letters upper-cased) and in Wine (UTF-16, lower-cased);
    neither they nor planted paths differ by case only;
  - no file stands where a folder is or above another item, nothing is planted
    under a removed folder; every name is one Windows takes and Linux holds,
    every path below 240 bytes;
  - planted items and registry paths keep out of the fresh machine's own
    folders, which differ between the two worlds: they go below C:\ into
    folders of their own, Program Files (not Wine's there) or the Start menu;
  - at most MAX_VALUES registry values and MAX_PATHS files and folders.
"""
import functools
import random
import re
import string

import machine
from common import MB_OK, MB_OKCANCEL, MB_YESNOCANCEL

NAMES = machine.names()
UNINSTALL, PROVIDER_PARENT, JRE, CACHE, START_MENU, STARTUP, MENU_FOLDER, SHORTCUT, GUID = (NAMES[n] for n in (
    "UNINSTALL", "PROVIDERS", "JRE", "CACHE", "START_MENU", "STARTUP", "MENU_FOLDER", "SHORTCUT", "GUID"))
PROVIDERS = [NAMES[f"PROVIDER{i}"] for i in (1, 2, 3)]
ARCHIVES = [NAMES[f"ARCHIVE{i}"] for i in range(1, 6)]
CURRENT_VERSION = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion"
WINE_PROVIDER = "Microsoft Base Cryptographic Provider v1.0"

# Text sizes at the edges the tool cares about: its fields hold 16 (version,
# date, Java version), 32 (name) and 260 bytes (paths) with the NUL.
LIMITS = (0, 1, 15, 16, 17, 31, 32, 33, 59, 60, 61, 255, 258, 259, 260, 261)
MAX_VALUES, MAX_PATHS, MAX_TREE_KEYS = 60, 40, 24
MAX_PATH_BYTES, MAX_KEY_PATH_BYTES = 239, 512
QUESTIONS = 40             # a run asks some 20 at most
REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ, REG_QWORD = 0, 1, 2, 3, 4, 7, 11

# Kana and kanji whose second byte is "\" (ソ表能申十予構貼), "|" (ポ竹芸) or an
# ASCII letter (ヂッテトナハ), beside plain ones; half-width katakana are one byte.
JAPANESE = "ソ表能申十予構貼ポ竹芸ヂッテトナハ設定深隠属性利用者更新通知空"
HALF_WIDTH = "ｱｲｳｶﾅﾐﾗﾈｽ"
# Letters and digits weigh three times the punctuation.
_ASCII = (string.ascii_letters + string.digits) * 3 + " -_.()^`!#$%&'+,;=@{}"
FILE_CHARS = _ASCII + "[]"
# Key names hold no brackets or quotes: a .reg file's [KEY] line holds them.
KEY_CHARS = _ASCII + "|~"
VALUE_CHARS = KEY_CHARS + "[]\\\""
TEXT_CHARS = "".join(map(chr, range(0x20, 0x7F)))
DEVICES = {"CON", "PRN", "AUX", "NUL"} | {f"{d}{i}" for d in ("COM", "LPT") for i in range(1, 10)}


@functools.lru_cache(maxsize=1 << 16)
def fold(text):
    """text as the simulated Windows compares and sorts names (a trail byte keeps its value)."""
    return re.sub(rb"[\x81-\x9f\xe0-\xfc].|[a-z]+", lambda m: m[0] if m[0][0] > 0x7F else m[0].upper(),
                  text.encode("cp932"), flags=re.S)


# Folders right below C:\ and in Program Files that a fresh machine has in either world.
FRESH_ROOTS = {fold(n) for n in ("windows", "users", "ProgramData", "TAVOTest", "work", "Program Files",
                                 "Program Files (x86)")}
WINE_PROGRAM_FILES = {fold(n) for n in ("Common Files", "Internet Explorer", "Windows Media Player", "Windows NT",
                                        "Windows Defender", "Windows Mail", "Windows Photo Viewer", "Microsoft.NET")}


@functools.lru_cache(maxsize=1 << 16)
def wine_order(text):
    return text.lower().encode("utf-16-be")


def size(text):
    return len(text.encode("cp932"))


def field(text):
    """text as a field of a machine line: "%", "|" and "$" (which could begin
    a ${NAME}) escaped, and a blank at either end, which the reader trims."""
    return re.sub("^ | $", "%20", "".join(f"%{ord(c):02X}" if c in "%|$" or ord(c) < 0x20 else c for c in text))


def file_name_ok(name):
    """A file or folder name Windows takes as it is and a Linux file system holds."""
    return (name != "" and not name.startswith(" ") and not name.endswith((".", " "))
            and not any(c in '<>:"/\\|?*' for c in name) and len(name.encode("utf-8")) <= 255
            and name.split(".")[0].rstrip(" ").upper() not in DEVICES)


def key_name_ok(name):
    return name != "" and name == name.strip(" ") and size(name) <= 255


class _Machine(random.Random):
    """The machine being drawn, and what it draws from: its lines, and what they plant. Each add_*
    returns False, and adds nothing, for a line that would break a rule above."""

    def __init__(self, seed, windows):
        super().__init__(seed)
        self.views = machine.VIEWS[windows]
        self.lines = []
        self.children = {b"": []}  # fold(key) -> its subkeys' names
        self.values = {}           # (fold(key), fold(name)) -> name
        self.fs = {}               # fold(path) -> (path, "file" | "folder") of planted items and their folders
        self.missing = []          # fold(path) of removed folders
        self.planted = self.tree_keys = 0
        # The Program Files folders the tool finds in the environment, per view.
        self.program_files = [pf for _, pf in self.views]

    def chance(self, p):
        return self.random() < p

    # ---- names and texts

    def chars(self, n, pool, japanese=0.3, half=0.05):
        """Exactly n code page 932 bytes of characters of pool and Japanese."""
        out = []
        while n > 0:
            r = self.random()
            out.append(self.choice(JAPANESE if n >= 2 and r < japanese else
                                   HALF_WIDTH if r < japanese + half else pool))
            n -= size(out[-1])
        return "".join(out)

    def length(self, long_max=40):
        return self.randint(1, 12) if self.chance(0.9) else self.randint(13, long_max)

    def _name(self, n, pool, ok):
        name = next((name for name in (self.chars(n, pool) for _ in range(20)) if ok(name)), None)
        return name or self.choice(string.ascii_letters) * n

    def file_name(self, n=None):
        return self._name(n or self.length(200 if self.chance(0.2) else 40), FILE_CHARS, file_name_ok)

    def key_name(self):
        return self._name(self.length(255 if self.chance(0.3) else 40), KEY_CHARS, key_name_ok)

    def text(self, n=None):
        return self.chars(self.length(80) if n is None else n, TEXT_CHARS)

    # ---- registry

    def _sibling_ok(self, parent, name):
        siblings, f, w = self.children.get(parent, ()), fold(name), wine_order(name)
        return name in siblings or all(fold(o) != f and (f < fold(o)) == (w < wine_order(o)) for o in siblings)

    def add_key(self, key, line=True):
        """A key with its parents; its own line when line and it is new."""
        parts = key.split("\\")
        folds = [fold("\\".join(parts[:i])) for i in range(len(parts) + 1)]
        if size(key) > MAX_KEY_PATH_BYTES or not all(
                key_name_ok(name) and self._sibling_ok(folds[i], name) for i, name in enumerate(parts)):
            return False
        if line and folds[-1] not in self.children:
            self.lines.append(f"key {field(key)}")
        for i, name in enumerate(parts):
            if name not in self.children[folds[i]]:
                self.children[folds[i]].append(name)
            self.children.setdefault(folds[i + 1], [])
        return True

    def add_value(self, key, name, kind, data, line=True):
        """A value of registry type kind: data its bytes as stored, or a text (stored with its NUL,
        as a .reg import, which plants the machine under Wine, stores every string value)."""
        at = (fold(key), fold(name))
        if (self.values.get(at, name) != name or at not in self.values and len(self.values) >= MAX_VALUES
                or not self.add_key(key, line=False)):
            return False
        self.values[at] = name
        head = f"{field(key)} | {field(name)}"
        if line and data and isinstance(data, str) and kind in (REG_SZ, REG_EXPAND_SZ):
            self.lines.append(f"{'sz' if kind == REG_SZ else 'expand'} {head} | {field(data)}")
        elif line:
            # The bytes as stored; never none, as the reader would trim an empty last field away.
            raw = data.encode("cp932") + b"\0" if isinstance(data, str) else data or b"\x01"
            self.lines.append(f"value {head} | {kind} | {raw.hex()}")
        return True

    def string_value(self, key, name, text):
        return self.add_value(key, name, REG_EXPAND_SZ if self.chance(0.1) else REG_SZ, text)

    def odd_value(self, key, name, text=None):
        """A value of a type the tool does not take for a text."""
        text = self.text() if text is None else text
        kind = self.choice((REG_DWORD, REG_QWORD, REG_BINARY, REG_MULTI_SZ, REG_NONE))
        raw = text.encode("cp932")
        if kind in (REG_DWORD, REG_QWORD):
            raw = self.randbytes(4 if kind == REG_DWORD else 8)
        elif kind == REG_MULTI_SZ:
            # The text first, then more; a NUL ends each string and the list.
            more = [self.text(self.randint(1, 20)) for _ in range(self.randint(0, 2))]
            raw = b"".join(t.encode("cp932") + b"\0" for t in [text] * bool(text) + more) + b"\0"
        return self.add_value(key, name, kind, raw)

    def tree(self, key, depth):
        """Subkeys below key, up to depth levels, some with values of every kind; the first goes on down."""
        for i in range(self.randint(1, 3)):
            child = self.tree_keys < MAX_TREE_KEYS and next(
                (c for c in (key + "\\" + self.key_name() for _ in range(10)) if self.add_key(c)), None)
            if not child:
                continue
            self.tree_keys += 1
            for _ in range(self.choice((0, 0, 1, 2))):
                # Now and then the key's default value.
                name = self.chars(self.length(255 if self.chance(0.3) else 40), VALUE_CHARS) * self.chance(0.9)
                if self.chance(0.5):
                    self.string_value(child, name, self.text(self.choice(LIMITS) if self.chance(0.3) else None))
                else:
                    self.odd_value(child, name)
            if depth > 1 and (i == 0 or self.chance(0.3)):
                self.tree(child, depth - 1)

    def around(self, key, others, *values):
        """Now and then key made if its values did not, a tree below it, and a key of another program
        beside it (a name that extends the product's, or a random one) with values (name, type, data)."""
        if self.chance(0.3):
            self.add_key(key)
        if self.chance(0.4):
            self.tree(key, self.randint(1, 6))
        if self.chance(0.3):
            other = key.rsplit("\\", 1)[0] + "\\" + self.choice(others + (self.key_name(),))
            for name, kind, data in values:
                self.add_value(other, name, kind, data)

    # ---- files and folders

    def allowed(self, path):
        """Whether a planted item or a registry path may name path (the rules above)."""
        parts, f = path.split("\\"), fold(path)
        if parts[0] != "C:" or len(parts) < 2 or "" in parts or any(
                f == m or f.startswith(m + b"\\") for m in self.missing):
            return False
        for base in [pf for _, pf in self.views] + [START_MENU]:
            n = base.count("\\") + 1
            if len(parts) > n and fold("\\".join(parts[:n])) == fold(base):
                return fold(parts[n]) not in WINE_PROGRAM_FILES and f != fold(STARTUP)
        return fold(parts[1]) not in FRESH_ROOTS

    def add_path(self, path, kind, content=b"", line=True):
        """A file (content: code page 932 bytes) or a folder (there already: fine), with its parents."""
        parts = path.split("\\")
        if size(path) > MAX_PATH_BYTES or not self.allowed(path) or not all(map(file_name_ok, parts[1:])):
            return False
        for i in range(2, len(parts) + 1):
            spelled = "\\".join(parts[:i])
            had = self.fs.get(fold(spelled))
            if had and (had[0] != spelled or had[1] == "file" or i == len(parts) and kind == "file"):
                return False
            if had and i == len(parts):
                return True
        if line and self.planted >= MAX_PATHS:
            return False
        folders = ("\\".join(parts[:i]) for i in range(2, len(parts)))
        self.fs.update({fold(p): (p, "folder") for p in folders if fold(p) not in self.fs and self.allowed(p)})
        self.fs[fold(path)] = (path, kind)
        if line:
            self.planted += 1
            data = f" | {field(content.decode('cp932'))}" if kind == "file" and content else ""
            self.lines.append(f"{kind} {field(path)}{data}")
        return True

    def mine(self, *kinds):
        """The planted items of these kinds, in the order they were planted."""
        return [p for p, k in self.fs.values() if k in kinds]

    def fill(self, folder, depth=0):
        """A few files and folders, nested and empty ones, in folder."""
        for _ in range(self.randint(0, 3)):
            child, r = folder + "\\" + self.file_name(), self.random()
            if r < 0.6:
                content = self.choice((b"MZ", b"PK", b"[user]", b"L", b"", self.text(self.length(30)).encode("cp932")))
                if self.add_path(child, "file", content) and self.chance(0.1):
                    self.lines.append(f"attr {field(child)} | {self.choice(('R', 'H', 'RH'))}")
            elif self.add_path(child, "folder") and r < 0.85 and depth < 3:
                self.fill(child, depth + 1)

    def folder(self, pf, names=("TAVO", "TAVO利用者ソフト", "ソフトポ表", "能力ソフト")):
        """A planted folder with content in pf or below C:\\, now and then with decoys beside it whose
        names extend its own; None when none fits."""
        for _ in range(5):
            base = pf if self.chance(0.6) else "C:\\" + self.choice(("TAVO", "ソフトポ表", "表能", self.file_name()))
            path = base + "\\" + self.choice(names + (self.file_name(),))
            if self.add_path(path, "folder"):
                self.fill(path)
                if self.chance(0.3):
                    self.add_path(path + "2\\keep.txt", "file", b"decoy")
                if self.chance(0.2):
                    self.add_path(path + ".txt", "file", b"decoy")
                return path

    def exact_path(self, n):
        """A path text of exactly n bytes (too few for C:\\: a relative name) below C:\\, a Program Files
        folder or a planted item, with or without a trailing backslash; planted now and then."""
        if n < 4:
            return self.file_name(n) if n else ""
        for _ in range(20):
            trailing = n >= 5 and self.chance(0.5)
            # Below a planted file too: a path there names nothing.
            path = self.choice([p for p in ["C:"] + self.program_files + self.mine("folder", "file")
                                if size(p) + 2 <= n - trailing])
            left = n - trailing - size(path)
            while left > 0:
                k = min(left - 1, self.randint(1, 200 if self.chance(0.1) else 40))
                k += left - 1 - k == 1  # a remainder of 1 cannot be "\\" and a name
                path += "\\" + self.file_name(k)
                left -= k + 1
            if self.allowed(path):
                if self.chance(0.5) and self.add_path(path, "folder"):
                    self.fill(path)
                return path + "\\" * trailing
        return ""

    def path_value(self, key, name, folder, trailing):
        """The folder given, a path of a size at the limits, a planted item, a folder that is not
        there, a path's bytes in a value of another type, or none."""
        r = self.random()
        if r < 0.4 and folder:
            text = folder + "\\" * (trailing if self.chance(0.8) else not trailing)
        elif r < 0.65:
            text = self.exact_path(self.choice(LIMITS))
        elif r < 0.8:
            text = self.choice(self.mine("folder", "file") or [""])
        elif r < 0.9:
            text = (folder or self.choice(self.program_files)) + "\\" + self.file_name()
        elif r < 0.96:
            return self.odd_value(key, name, self.exact_path(self.choice(LIMITS)))
        else:
            return
        if not text.startswith("C:") or self.allowed(text.rstrip("\\")):
            self.string_value(key, name, text)


def random_scenario(seed, windows):
    """The random machine and answers of (seed, windows), a scenario of tests/wine/scenario.py."""
    m = _Machine(seed, windows)
    if m.chance(0.3):  # the full install as the base
        m.lines.append("include full.machine")
        for kind, f in machine.read(["full.machine"], windows):
            text = [b.decode("cp932") for b in f]
            assert (m.add_path(text[0], kind, line=False) if kind == "file" else
                    m.add_value(text[0], text[1], None, None, line=False)), (kind, text)
            m.planted += kind == "file"
    elif gone := START_MENU if m.chance(0.05) else STARTUP if m.chance(0.15) else None:
        m.missing.append(fold(gone))
        m.lines.append(f"missing {field(gone)}")
    # Program Files elsewhere: the tool looks for the setup cache there.
    for i, name in enumerate(("ProgramFilesDir", "ProgramFilesDir (x86)")[:len(m.views)] if m.chance(0.2) else ()):
        root = "C:\\" + m.choice(("Programme", "Programme (x86)", "プログラム", m.file_name()))
        if m.chance(0.7) and m.add_path(root, "folder"):
            m.add_value(CURRENT_VERSION, name, REG_SZ, root)
            m.program_files[i] = root
    for i, (branch, pf) in enumerate(m.views):
        uninstall, manage, jre, folder = *(rf"HKLM\{branch}\{k}" for k in (UNINSTALL, "TAVO", JRE)), None
        if m.chance(0.7):
            folder = m.folder(pf)
            # The usual text, one of a size at the limits, a value of another type, or none.
            for name, usual in (("DisplayName", "TAVO利用者ソフト"), ("DisplayVersion", "5.1.0"),
                                ("InstallDate", "20240401")):
                r = m.random()
                if r < 0.75:
                    m.string_value(uninstall, name, usual if r < 0.35 else m.text(m.choice(LIMITS)))
                elif r < 0.9:
                    m.odd_value(uninstall, name)
            m.path_value(uninstall, "InstallLocation", folder, True)
            m.around(uninstall, (GUID + "x", GUID[:-2] + "4}", "TAVO利用者ソフト"), ("DisplayName", REG_SZ, m.text()))
        if m.chance(0.6):
            # The setup cache where the tool looks, or a file in its place; decoys beside it and in an
            # unmoved Program Files.
            cache = m.program_files[i] + "\\" + CACHE
            if m.chance(0.1):
                m.add_path(cache, "file", b"[setup]")
            elif m.add_path(cache + "\\setup.ini", "file", b"[setup]"):
                m.fill(cache)
            if m.chance(0.2):
                m.add_path(cache + "x\\setup.ini", "file", b"decoy")
            if m.program_files[i] != pf and m.chance(0.5):
                m.add_path(pf + "\\" + CACHE + "\\setup.ini", "file", b"[setup]")
        if m.chance(0.6):
            installed = m.folder(pf) if folder is None or m.chance(0.3) else folder
            m.path_value(manage, "InstallPath", installed, False)
            # Mostly a REG_DWORD, now and then at the edges, of another size or type, a text, or none.
            for name, usual in (("Major", 5), ("Minor", 1), ("Revision", 0)) if m.chance(0.7) else ():
                usual = usual if m.chance(0.7) else m.randrange(1000)
                n = usual if m.chance(0.7) else m.choice((65535, 0xFFFFFFFF, 2 ** 31, 100, 1000))
                kind, width = m.choice(((REG_DWORD, 4),) * 6 + ((REG_QWORD, 8), (REG_DWORD, 2), (REG_DWORD, 8),
                                                                (REG_BINARY, 4), (REG_SZ, 0), (None, 0)))
                if kind is not None:
                    m.add_value(manage + r"\Version", name, kind,
                                str(n) if kind == REG_SZ else n.to_bytes(8, "little")[:width])
            m.around(manage, ("TAVO2", "TAVOx", "TAVO_old", "TAVO利用者ソフト"),
                     ("InstallPath", REG_SZ, installed or m.text()))
        for key in (rf"HKLM\{branch}\{PROVIDER_PARENT}\{p}" for p in PROVIDERS) if m.chance(0.5) else ():
            if not m.chance(0.6):
                continue
            if m.chance(0.2):
                m.add_key(key)
            else:
                m.add_value(key, "Image Path", REG_SZ, m.choice(("TAVOCrypt.dll", m.text())))
                m.add_value(key, "Type", REG_DWORD, (1).to_bytes(4, "little"))
            # Beside them Wine's own provider (its values as Wine has them), and decoys.
            m.around(key, (WINE_PROVIDER, PROVIDERS[0] + "2", PROVIDERS[1] + "ature"),
                     ("Image Path", REG_SZ, "rsaenh.dll"), ("Type", REG_DWORD, (1).to_bytes(4, "little")))
        if m.chance(0.5):
            # CurrentVersion naming a subkey whose JavaHome names a folder with some of the product's
            # archives (now and then one a folder) and another beside them. No backslash but in a
            # nested name: an empty or an end part of a key path is not what this is about.
            r = m.random()
            version = ("1.8" if r < 0.4 else m.chars(m.choice(LIMITS[:6]), KEY_CHARS) if r < 0.7 else
                       m.choice(("表1.8", "1.8ソ", "申", "1.8\\ポ", "ｱ1.8")))
            (m.string_value if m.chance(0.9) else m.odd_value)(jre, "CurrentVersion", version)
            if m.chance(0.3):
                other = jre + "\\" + m.choice(("1.7", "1.8.0_401", "9", m.key_name()))
                m.add_value(other, "JavaHome", REG_SZ, m.choice(m.mine("folder") or [pf + r"\Java"]))
            home = (folder if folder and m.chance(0.25) else pf + "\\Java") + "\\" + m.choice(
                ("jre1.8.0_401", "jre表能", m.file_name())) if m.chance(0.7) else None
            for archive in ARCHIVES + ["other.jar"] if home else ():
                if m.chance(0.7):
                    m.add_path(rf"{home}\lib\ext\{archive}", "file" if m.chance(0.9) else "folder", b"PK")
            if all(map(key_name_ok, version.split("\\"))) and m.chance(0.85):
                m.path_value(jre + "\\" + version, "JavaHome", home, False)
    # The product's Start-menu folder and Startup shortcut (now and then a folder), decoys beside.
    for path, p, content in ((MENU_FOLDER + r"\TAVO.lnk", 0.5, b"L"), (MENU_FOLDER + r"\サブ\ヘルプ.lnk", 0.2, b"L"),
                             (MENU_FOLDER + r"2\TAVO.lnk", 0.2, b"decoy"), (STARTUP + r"\更新通知2.lnk", 0.2, b"decoy")):
        if m.chance(p):
            m.add_path(path, "file", content)
    if (r := m.random()) < 0.6:
        m.add_path(SHORTCUT, "file" if r < 0.5 else "folder", b"L")
    # OK, now and then Cancel, at the start; Yes and No in a share drawn for the run, now and then a
    # Cancel, whose confirmation (OK/Cancel) ends the run or goes on.
    yes, cancel = m.random(), m.choice((0, 0.03, 0.1))
    answers = ["Escape" if m.random() < cancel else "y" if m.random() < yes else "n" for _ in range(QUESTIONS)]
    ok_cancel = ["Escape" if m.chance(0.04) else "Return"] + [m.choice(("Return", "Escape"))
                                                              for a in answers if a == "Escape"]
    return {"name": f"random_{windows}_{seed}", "windows": windows, "machine": m.lines,
            "answers": {MB_OKCANCEL: ok_cancel, MB_YESNOCANCEL: answers, MB_OK: ["Return"] * 3}}

