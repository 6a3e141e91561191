r"""Random machines and answers: a machine (lines of the machine-file language,
tests/machines/machine_file.h) and the keys that answer the tool's message
boxes, drawn from a seed. The simulated Windows and a Wine prefix both plant
the machine and run the tool with the answers, and must do the same.

    random_scenario(seed, windows) -> {
        "name":          "random_<windows>_<seed>",
        "windows":       "win64" or "win32", the Windows the machine is for,
        "machine":       [machine-file lines], planted in this order,
        "start":         the key for the start dialog (OK/Cancel): "Return",
                         now and then "Escape", which ends the run at once,
        "answers":       keys for the Yes/No/Cancel questions, in the order
                         they are asked: "y", "n" or "Escape" (Cancel),
        "abort_confirm": keys for the abort confirmations (OK/Cancel) that
                         each "Escape" of answers opens, in order: "Return"
                         confirms and ends the run, "Escape" declines and the
                         run goes on with its next step,
    }

The result depends on (seed, windows) only; scenarios(count, seed, windows)
gives those of count seeds in a row. How many questions a run asks is known
only after it, so answers holds more than any run asks; a harness takes one
key per box as the boxes come, by their buttons: the OK/Cancel boxes take
[start] + abort_confirm, the Yes/No/Cancel ones answers, an OK box (the
closing one) "Return". harness_scenario() gives a scenario in that form.

Nothing is drawn on which the two worlds could differ for reasons of their own:
  - every text is code page 932 (Wine keeps Unicode), no NUL inside a
    string, no control character in a name;
  - sibling registry keys sort alike in the simulated Windows (code page 932
    bytes, ASCII letters upper-cased) and in Wine (Unicode, lower-cased), and
    never differ by case only;
  - planted paths never differ by case only, no file stands where a folder
    is or above another item, nothing is planted under a removed folder;
    every name is one Windows takes and Linux can hold, every path is below
    240 bytes;
  - a path in the registry never names a folder of the fresh machine (the
    two worlds' own folders differ), only planted or absent ones;
  - at most MAX_VALUES registry values and MAX_PATHS files and folders.
"""
import functools
import random
import string

import machine
from common import MB_OK, MB_OKCANCEL, MB_YESNOCANCEL

NAMES = machine.names()
UNINSTALL, PROVIDER_PARENT, JRE, CACHE = (NAMES[n] for n in ("UNINSTALL", "PROVIDERS", "JRE", "CACHE"))
PROVIDERS = [NAMES[f"PROVIDER{i}"] for i in (1, 2, 3)]
ARCHIVES = [NAMES[f"ARCHIVE{i}"] for i in range(1, 6)]
START_MENU, STARTUP, MENU_FOLDER, SHORTCUT = (NAMES[n] for n in
                                              ("START_MENU", "STARTUP", "MENU_FOLDER", "SHORTCUT"))
CURRENT_VERSION = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion"

# Text sizes at the edges the tool cares about: its fields hold 16 (version,
# date, Java version), 32 (name) and 260 bytes (paths) with the NUL.
LIMITS = (0, 1, 15, 16, 17, 31, 32, 33, 59, 60, 61, 255, 258, 259, 260, 261)
MAX_VALUES, MAX_PATHS, MAX_TREE_KEYS = 60, 40, 24
MAX_PATH_BYTES = 239       # every planted path is below 240 bytes
MAX_KEY_PATH_BYTES = 512
QUESTIONS = 40             # a run asks some 20 at most
REG_NONE, REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_MULTI_SZ = 0, 1, 2, 3, 4, 7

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
assert all(len(c.encode("cp932")) == 2 for c in JAPANESE)
assert all(len(c.encode("cp932")) == 1 for c in HALF_WIDTH)

# Folders of a fresh machine, whose content differs between the two worlds;
# things are planted only below the Program Files folders and the Start-menu
# ones, and not in Wine's own Program Files folders.
FRESH = (r"C:\windows", r"C:\users", r"C:\TAVOTest", r"C:\work", r"C:\Program Files",
         r"C:\Program Files (x86)", STARTUP)
WINE_PROGRAM_FILES = ("Common Files", "Internet Explorer", "Windows Media Player", "Windows NT",
                      "Windows Defender", "Windows Mail", "Windows Photo Viewer", "Microsoft.NET")
DEVICES = {"CON", "PRN", "AUX", "NUL"} | {f"{d}{i}" for d in ("COM", "LPT") for i in range(1, 10)}


@functools.lru_cache(maxsize=1 << 16)
def fold(text):
    """text as the simulated Windows compares and sorts names: its code page
    932 bytes, ASCII letters upper-cased (a trail byte keeps its value)."""
    b = bytearray(text.encode("cp932"))
    i = 0
    while i < len(b):
        if 0x81 <= b[i] <= 0x9F or 0xE0 <= b[i] <= 0xFC:
            i += 2
            continue
        if 0x61 <= b[i] <= 0x7A:
            b[i] -= 0x20
        i += 1
    return bytes(b)


@functools.lru_cache(maxsize=1 << 16)
def wine_order(text):
    """The sort key of a registry name in Wine: its lower-cased UTF-16."""
    return text.lower().encode("utf-16-be")


def size(text):
    return len(text.encode("cp932"))


def field(text):
    """text as a field of a machine line: "%", "|" and "$" (which could begin
    a ${NAME}) escaped, and a blank at either end, which the reader trims."""
    out = "".join(f"%{ord(c):02X}" if c in "%|$" or ord(c) < 0x20 else c for c in text)
    if out.startswith(" "):
        out = "%20" + out[1:]
    if out.endswith(" "):
        out = out[:-1] + "%20"
    return out


def file_name_ok(name):
    """A file or folder name Windows takes as it is and a Linux file system
    holds (its code page 932 size is below 255 with the path's)."""
    base = name.split(".")[0].rstrip(" ").upper()
    return (name != "" and not name.startswith(" ") and not name.endswith((".", " "))
            and not any(c in '<>:"/\\|?*' or ord(c) < 0x20 for c in name)
            and base not in DEVICES and len(name.encode("utf-8")) <= 255)


def key_name_ok(name):
    return (name != "" and name == name.strip(" ") and not any(c == "\\" or ord(c) < 0x20 for c in name)
            and size(name) <= 255)


def value_name_ok(name):
    return not any(ord(c) < 0x20 for c in name) and size(name) <= 255


class _Machine:
    """The machine being drawn: its lines, and what they plant, to keep every
    new line within the rules above. Each add_* returns False, and adds
    nothing, for a line that would break one."""

    def __init__(self, rng, windows):
        self.rng = rng
        self.windows = windows
        self.views = machine.VIEWS[windows]
        self.lines = []
        self.children = {b"": []}  # fold(key) -> its subkeys' names
        self.values = {}           # (fold(key), fold(name)) -> name
        self.fs = {}               # fold(path) -> (path, "file" | "folder" | "fresh")
        self.missing = []          # fold(path) of removed folders
        self.planted = 0           # file and folder lines
        self.tree_keys = 0
        for path in FRESH:
            parts = path.split("\\")
            for i in range(2, len(parts) + 1):
                self.fs.setdefault(fold("\\".join(parts[:i])), ("\\".join(parts[:i]), "fresh"))
        # Where planting below a fresh folder is allowed; Program Files (x86)
        # only on 64-bit Windows.
        self.pf_on_disk = {fold(pf) for _, pf in self.views}
        self.open_fresh = self.pf_on_disk | {fold(START_MENU), fold(STARTUP)}
        # The Program Files folders the tool finds in the environment, per view.
        self.program_files = [pf for _, pf in self.views]

    def choice(self, seq):
        return self.rng.choice(seq)

    def chance(self, p):
        return self.rng.random() < p

    # ---- names and texts

    def chars(self, n, pool, japanese=0.3, half=0.05):
        """Exactly n code page 932 bytes of characters of pool and Japanese."""
        out = []
        while n > 0:
            r = self.rng.random()
            if n >= 2 and r < japanese:
                out.append(self.choice(JAPANESE))
                n -= 2
            elif r < japanese + half:
                out.append(self.choice(HALF_WIDTH))
                n -= 1
            else:
                out.append(self.choice(pool))
                n -= 1
        return "".join(out)

    def length(self, long_max=40):
        return self.rng.randint(1, 12) if self.chance(0.9) else self.rng.randint(13, long_max)

    def _name(self, n, pool, ok, beside):
        # Now and then a sibling's name in other case, which the machine
        # must refuse.
        if beside and self.chance(0.1):
            return self.choice(beside).swapcase()
        for _ in range(20):
            name = self.chars(n, pool)
            if ok(name):
                return name
        return self.choice(string.ascii_letters) * n

    def file_name(self, n=None, beside=()):
        if n is None and self.chance(0.04):
            # A name as long as a Unix one may be, or one character longer; a
            # device's name. The machine must refuse those it cannot hold.
            return self.choice(("".join(self.choice(JAPANESE) for _ in range(self.rng.randint(84, 86))),
                                self.choice(("CON", "nul.txt", "Aux", "com1", "LPT9.log"))))
        return self._name(n or self.length(200 if self.chance(0.2) else 40), FILE_CHARS, file_name_ok, beside)

    def key_name(self, beside=()):
        return self._name(self.length(255 if self.chance(0.3) else 40), KEY_CHARS, key_name_ok, beside)

    def value_name(self):
        if self.chance(0.1):
            return ""  # the key's default value
        return self.chars(self.length(255 if self.chance(0.3) else 40), VALUE_CHARS)

    def text(self, n=None):
        return self.chars(self.length(80) if n is None else n, TEXT_CHARS)

    # ---- registry

    def _sibling_ok(self, parent, name):
        f, w = fold(name), wine_order(name)
        for other in self.children.get(parent, ()):
            if other == name:
                return True
            if fold(other) == f or (f < fold(other)) != (w < wine_order(other)):
                return False
        return True

    def _key(self, key, line):
        parts = key.split("\\")
        if size(key) > MAX_KEY_PATH_BYTES or not all(map(key_name_ok, parts)):
            return False
        folds = [fold("\\".join(parts[:i])) for i in range(len(parts) + 1)]
        if not all(self._sibling_ok(folds[i], parts[i]) for i in range(len(parts))):
            return False
        new = folds[-1] not in self.children
        for i, name in enumerate(parts):
            if name not in self.children[folds[i]]:
                self.children[folds[i]].append(name)
            self.children.setdefault(folds[i + 1], [])
        if new and line:
            self.lines.append(f"key {field(key)}")
        return True

    def add_key(self, key):
        """An empty key (with its parents)."""
        return self._key(key, True)

    def add_value(self, key, name, kind, data, line=True):
        """A value: kind "sz" or "expand" with a str, "dword" or "qword" with an
        int, or a registry type with its bytes as stored."""
        at = (fold(key), fold(name))
        if not value_name_ok(name) or self.values.get(at, name) != name:
            return False
        if at not in self.values and len(self.values) >= MAX_VALUES:
            return False
        if not self._key(key, False):
            return False
        self.values[at] = name
        if not line:
            return True
        head = f"{field(key)} | {field(name)}"
        if kind in ("sz", "expand") and data == "":
            # An empty last field would be trimmed away with its separator.
            self.lines.append(f"value {head} | {REG_SZ if kind == 'sz' else REG_EXPAND_SZ} | 00")
        elif kind in ("sz", "expand"):
            assert "\0" not in data
            self.lines.append(f"{kind} {head} | {field(data)}")
        elif kind in ("dword", "qword"):
            self.lines.append(f"{kind} {head} | {data if self.chance(0.7) else hex(data)}")
        else:
            assert data, "an empty HEX field would be trimmed away"
            self.lines.append(f"value {head} | {kind} | {data.hex()}")
        return True

    def string_value(self, key, name, text):
        """A text as REG_SZ, now and then REG_EXPAND_SZ. Never without its NUL: a .reg import,
        which plants the machine under Wine, ends every string value with one."""
        return self.add_value(key, name, "expand" if self.chance(0.1) else "sz", text)

    def odd_value(self, key, name, text=None):
        """A value of a type the tool does not take for a text (or a text for a number)."""
        text = self.text() if text is None else text
        raw = text.encode("cp932") or b"\x01"
        kind = self.choice(("dword", "qword", REG_BINARY, REG_MULTI_SZ, REG_NONE, "sz"))
        if kind in ("dword", "qword"):
            return self.add_value(key, name, kind, self.rng.randrange(2 ** (32 if kind == "dword" else 64)))
        if kind == REG_MULTI_SZ:
            # The text first, then more; a NUL ends each string and the list.
            more = [self.text(self.rng.randint(1, 20)) for _ in range(self.rng.randint(0, 2))]
            raw = b"".join(t.encode("cp932") + b"\0" for t in [text] * bool(text) + more) + b"\0"
        return self.add_value(key, name, kind, text if kind == "sz" else raw)

    def random_value(self, key):
        name = self.value_name()
        if self.chance(0.5):
            return self.string_value(key, name, self.text(self.choice(LIMITS) if self.chance(0.3) else None))
        return self.odd_value(key, name)

    def text_value(self, key, name, natural):
        """One of the texts the tool reads into a field: the usual one, one of a
        size at the field's limits, one of another type, or none."""
        r = self.rng.random()
        if r < 0.35:
            self.string_value(key, name, natural)
        elif r < 0.75:
            self.string_value(key, name, self.text(self.choice(LIMITS)))
        elif r < 0.9:
            self.odd_value(key, name)

    def number_value(self, key, name, natural):
        r = self.rng.random()
        if r < 0.5:
            self.add_value(key, name, "dword", natural)
        elif r < 0.65:
            self.add_value(key, name, "dword", self.choice((65535, 0xFFFFFFFF, 2 ** 31, 100, 1000)))
        elif r < 0.75:
            self.add_value(key, name, "qword", natural)
        elif r < 0.85:
            self.add_value(key, name, self.choice((REG_DWORD, REG_BINARY)),
                           natural.to_bytes(8, "little")[:self.choice((2, 4, 8))])
        elif r < 0.9:
            self.add_value(key, name, "sz", str(natural))

    def tree(self, key, depth):
        """Subkeys below key, up to depth levels and 3 beside each other, some
        with values; the first child goes on down."""
        for i in range(self.rng.randint(1, 3)):
            if self.tree_keys >= MAX_TREE_KEYS:
                return
            beside = self.children.get(fold(key), ())
            tries = (key + "\\" + self.key_name(beside) for _ in range(10))
            child = next((c for c in tries if self.add_key(c)), None)
            if child is None:
                continue
            self.tree_keys += 1
            for _ in range(self.choice((0, 0, 1, 2))):
                self.random_value(child)
            if depth > 1 and (i == 0 or self.chance(0.3)):
                self.tree(child, depth - 1)

    # ---- files and folders

    def _below_missing(self, f):
        return any(f == m or f.startswith(m + b"\\") for m in self.missing)

    def allowed(self, path):
        """Whether a planted item or a registry path may name path: not a fresh
        folder nor one above it, not below one that is not open to planting."""
        parts = path.split("\\")
        if parts[0] != "C:" or len(parts) < 2 or "" in parts:
            return False
        fresh = 1
        for i in range(2, len(parts) + 1):
            entry = self.fs.get(fold("\\".join(parts[:i])))
            if entry and entry[1] == "fresh":
                fresh = i
        if fresh == len(parts) or any(f.startswith(fold(path) + b"\\") for f, (_, k) in self.fs.items()
                                      if k == "fresh"):
            return False
        top = fold("\\".join(parts[:fresh]))
        return fresh == 1 or (top in self.open_fresh and not (
            top in self.pf_on_disk and fold(parts[fresh]) in {fold(n) for n in WINE_PROGRAM_FILES}))

    def add_path(self, path, kind, content=b"", line=True):
        """A file (content: code page 932 bytes) or a folder, with its parents.
        A folder that is there already is fine."""
        parts = path.split("\\")
        if (size(path) > MAX_PATH_BYTES or not self.allowed(path) or not all(map(file_name_ok, parts[1:]))
                or self._below_missing(fold(path))):
            return False
        for i in range(2, len(parts) + 1):
            entry = self.fs.get(fold("\\".join(parts[:i])))
            if entry is None or entry[1] == "fresh":
                continue
            last = i == len(parts)
            if entry[0] != "\\".join(parts[:i]) or entry[1] == "file" or (last and kind == "file"):
                return False
            if last:
                return True
        if line and self.planted >= MAX_PATHS:
            return False
        for i in range(2, len(parts)):
            self.fs.setdefault(fold("\\".join(parts[:i])), ("\\".join(parts[:i]), "folder"))
        self.fs[fold(path)] = (path, kind)
        if line:
            self.planted += 1
            if kind == "folder":
                self.lines.append(f"folder {field(path)}")
            elif content:
                self.lines.append(f"file {field(path)} | {field(content.decode('cp932'))}")
            else:
                self.lines.append(f"file {field(path)}")
        return True

    def mine(self, kind):
        """The planted items of a kind, in the order they were planted."""
        return [p for p, k in self.fs.values() if k == kind]

    def content(self):
        text = self.text(self.rng.randint(1, 30)).encode("cp932")
        return self.choice((b"MZ", b"PK", b"[user]", b"L", b"", text))

    def fill(self, folder, depth=0):
        """A few files and folders, nested and empty ones, in folder."""
        for _ in range(self.rng.randint(0, 3)):
            beside = [p.rsplit("\\", 1)[1] for p, _ in self.fs.values() if p.rsplit("\\", 1)[0] == folder]
            child = folder + "\\" + self.file_name(beside=beside)
            r = self.rng.random()
            if r < 0.6:
                if self.add_path(child, "file", self.content()) and self.chance(0.1):
                    self.lines.append(f"attr {field(child)} | {self.choice(('R', 'H', 'RH'))}")
            elif self.add_path(child, "folder") and r < 0.85 and depth < 3:
                self.fill(child, depth + 1)

    def new_root(self):
        """A folder right below C:\\ that the fresh machine does not have."""
        for _ in range(20):
            root = "C:\\" + self.choice(("TAVO", "ソフトポ表", "表能", self.file_name()))
            if self.allowed(root):
                return root
        return None

    def folder(self, pf, names=("TAVO", "TAVO利用者ソフト", "ソフトポ表", "能力ソフト")):
        """A planted folder with content in pf or below C:\\, now and then with
        decoys beside it whose names extend its own; None when none fits."""
        planted = [p for p in self.mine("folder") if p.startswith(pf + "\\")]
        if planted and self.chance(0.3):
            return self.choice(planted)
        for _ in range(5):
            base = pf if self.chance(0.6) else self.new_root()
            if base is None:
                continue
            path = base + "\\" + self.choice(names + (self.file_name(),))
            if self.add_path(path, "folder"):
                self.fill(path)
                if self.chance(0.3):
                    self.add_path(path + "2\\keep.txt", "file", b"decoy")
                if self.chance(0.2):
                    self.add_path(path + ".txt", "file", b"decoy")
                return path
        return None

    def exact_path(self, n):
        """A path text of exactly n bytes: absolute (a few bytes too short for
        that: a relative name) below C:\\, a Program Files folder or a planted
        item, with or without a trailing backslash; planted now and then."""
        if n < 4:
            return self.file_name(n) if n else ""
        for _ in range(20):
            trailing = n >= 5 and self.chance(0.5)
            body = n - trailing
            # Below a planted file too: a path there names nothing.
            bases = ["C:"] + self.program_files + self.mine("folder") + self.mine("file")
            path = self.choice([p for p in bases if size(p) + 2 <= body])
            left = body - size(path)
            while left > 0:
                k = min(left - 1, self.rng.randint(1, 200 if self.chance(0.1) else 40))
                k += left - 1 - k == 1  # a remainder of 1 cannot be "\" and a name
                path += "\\" + self.file_name(k)
                left -= k + 1
            if self.allowed(path):
                if self.chance(0.5) and self.add_path(path, "folder"):
                    self.fill(path)
                return path + "\\" * trailing
        return ""

    def path_value(self, key, name, folder, trailing):
        """A path value: the folder given, one of the sizes at the limits, a
        planted file or folder, a folder that is not there, or another type."""
        r = self.rng.random()
        if r < 0.4 and folder:
            text = folder + "\\" * (trailing if self.chance(0.8) else not trailing)
        elif r < 0.65:
            text = self.exact_path(self.choice(LIMITS))
        elif r < 0.8:
            # Now and then a folder of the fresh machine, or one above it: refused below.
            text = self.choice(self.mine("folder") + self.mine("file") or [""]) if self.chance(0.9) else \
                self.choice(FRESH + (START_MENU, r"C:\ProgramData", "C:")) + "\\" * self.chance(0.5)
        elif r < 0.9:
            text = (folder or self.choice(self.program_files)) + "\\" + self.file_name()
        elif self.chance(0.6):
            # A path's bytes in a value of another type: still no path.
            return self.odd_value(key, name, self.exact_path(self.choice(LIMITS)))
        else:
            return None
        if not text.startswith("C:") or self.allowed(text.rstrip("\\")):
            self.string_value(key, name, text)

    # ---- the machine's parts

    def include_full(self):
        """The full install as the base: its lines planted as they are read."""
        self.lines.append("include full.machine")
        for kind, f in machine.read(["full.machine"], self.windows):
            text = [b.decode("cp932") for b in f]
            if kind in ("sz", "expand", "dword", "qword", "value"):
                assert self.add_value(text[0], text[1], kind, None, line=False)
            elif kind == "key":
                assert self._key(text[0], False)
            elif kind in ("file", "folder"):
                assert self.add_path(text[0], kind, line=False)
                self.planted += 1
            elif kind == "missing":
                self.missing.append(fold(text[0]))

    def remove_start_folders(self):
        for path, p in ((START_MENU, 0.05), (STARTUP, 0.15)):
            f = fold(path)
            if self.chance(p) and not self._below_missing(f) and not any(
                    g.startswith(f + b"\\") for g, (_, k) in self.fs.items() if k != "fresh"):
                self.missing.append(f)
                self.lines.append(f"missing {field(path)}")

    def move_program_files(self):
        """Program Files elsewhere: the tool looks for the setup cache there."""
        if not self.chance(0.2):
            return
        names = ("ProgramFilesDir", "ProgramFilesDir (x86)")[:len(self.views)]
        for i, name in enumerate(names):
            root = "C:\\" + self.choice(("Programme", "Programme (x86)", "プログラム", self.file_name()))
            if (self.chance(0.7) and self.add_path(root, "folder")
                    and self.add_value(CURRENT_VERSION, name, "sz", root)):
                self.program_files[i] = root

    def uninstall(self, branch, pf):
        key = rf"HKLM\{branch}\{UNINSTALL}"
        if self.chance(0.3):
            self.add_key(key)
        folder = self.folder(pf)
        self.text_value(key, "DisplayName", "TAVO利用者ソフト")
        self.text_value(key, "DisplayVersion", "5.1.0")
        self.path_value(key, "InstallLocation", folder, True)
        self.text_value(key, "InstallDate", "20240401")
        if self.chance(0.4):
            self.tree(key, self.rng.randint(1, 6))
        if self.chance(0.3):
            # Other programs' entries beside the product's.
            other = key.rsplit("\\", 1)[0] + "\\" + self.choice((
                NAMES["GUID"] + "x", NAMES["GUID"][:-2] + "4}", "TAVO利用者ソフト", self.key_name()))
            self.add_value(other, "DisplayName", "sz", self.text())
        return folder

    def cache(self, pf_index):
        """The setup cache in the Program Files folder the tool finds, or a
        file in its place; decoys beside it and in an unmoved Program Files."""
        pf = self.program_files[pf_index]
        path = pf + "\\" + CACHE
        if self.chance(0.1):
            self.add_path(path, "file", b"[setup]")
        elif self.add_path(path + "\\setup.ini", "file", b"[setup]"):
            self.fill(path)
        if self.chance(0.2):
            self.add_path(path + "x\\setup.ini", "file", b"decoy")
        if pf != self.views[pf_index][1] and self.chance(0.5):
            self.add_path(self.views[pf_index][1] + "\\" + CACHE + "\\setup.ini", "file", b"[setup]")

    def manage(self, branch, pf, folder):
        key = rf"HKLM\{branch}\TAVO"
        if self.chance(0.2):
            self.add_key(key)
        if folder is None or self.chance(0.3):
            folder = self.folder(pf)
        self.path_value(key, "InstallPath", folder, False)
        if self.chance(0.7):
            for name, natural in (("Major", 5), ("Minor", 1), ("Revision", 0)):
                natural = natural if self.chance(0.7) else self.rng.randrange(1000)
                self.number_value(key + r"\Version", name, natural)
        if self.chance(0.4):
            self.tree(key, self.rng.randint(1, 6))
        if self.chance(0.3):
            name = self.choice(("TAVO2", "TAVOx", "TAVO_old", "TAVO利用者ソフト", self.key_name()))
            other = rf"HKLM\{branch}\{name}"
            self.add_value(other, "InstallPath", "sz", folder or self.text())

    def providers(self, branch):
        parent = rf"HKLM\{branch}\{PROVIDER_PARENT}"
        for provider in PROVIDERS:
            if not self.chance(0.6):
                continue
            key = parent + "\\" + provider
            if self.chance(0.2):
                self.add_key(key)
            else:
                self.add_value(key, "Image Path", "sz", self.choice(("TAVOCrypt.dll", self.text())))
                self.add_value(key, "Type", "dword", 1)
            if self.chance(0.25):
                self.tree(key, self.rng.randint(1, 6))
        if self.chance(0.4):
            # Wine's own provider (its values as Wine has them), and decoys.
            other = self.choice(("Microsoft Base Cryptographic Provider v1.0", PROVIDERS[0] + "2",
                                 PROVIDERS[1] + "ature", self.key_name()))
            self.add_value(parent + "\\" + other, "Image Path", "sz", "rsaenh.dll")
            self.add_value(parent + "\\" + other, "Type", "dword", 1)

    def java(self, branch, pf, folder):
        """The Java runtime: CurrentVersion naming a subkey whose JavaHome names
        a folder with the product's archives (some, now and then one a folder)
        and another beside them."""
        jre = rf"HKLM\{branch}\{JRE}"
        r = self.rng.random()
        # No backslash but in a nested name: an empty or an end part of a key
        # path is not what this is about.
        version = ("1.8" if r < 0.4 else self.chars(self.choice(LIMITS[:6]), KEY_CHARS) if r < 0.7 else
                   self.choice(("表1.8", "1.8ソ", "申", "1.8\\ポ", "ｱ1.8")))
        if self.chance(0.9):
            self.string_value(jre, "CurrentVersion", version)
        else:
            self.odd_value(jre, "CurrentVersion", version)
        if self.chance(0.3):
            other = jre + "\\" + self.choice(("1.7", "1.8.0_401", "9", self.key_name()))
            self.add_value(other, "JavaHome", "sz", self.choice(self.mine("folder") or [pf]))
        home = None
        if self.chance(0.7):
            base = folder if folder and self.chance(0.25) else pf + "\\Java"
            home = base + "\\" + self.choice(("jre1.8.0_401", "jre表能", self.file_name()))
            for archive in ARCHIVES + ["other.jar"]:
                if self.chance(0.7):
                    kind = "file" if self.chance(0.9) else "folder"
                    self.add_path(home + r"\lib\ext" + "\\" + archive, kind, b"PK")
        key = jre + "\\" + version
        if all(map(key_name_ok, version.split("\\"))) and self.chance(0.85):
            self.path_value(key, "JavaHome", home, False)

    def start_menu(self):
        """The product's Start-menu folder and Startup shortcut (a folder in
        its place now and then), decoys beside them."""
        if self.chance(0.5):
            self.add_path(MENU_FOLDER + r"\TAVO.lnk", "file", b"L")
        if self.chance(0.2):
            self.add_path(MENU_FOLDER + r"\サブ\ヘルプ.lnk", "file", b"L")
        if self.chance(0.2):
            self.add_path(MENU_FOLDER + "2\\TAVO.lnk", "file", b"decoy")
        r = self.rng.random()
        if r < 0.5:
            self.add_path(SHORTCUT, "file", b"L")
        elif r < 0.6:
            self.add_path(SHORTCUT, "folder")
        if self.chance(0.2):
            self.add_path(STARTUP + r"\更新通知2.lnk", "file", b"decoy")


def _answers(rng):
    """(start, answers, abort_confirm): Yes and No in a share drawn for the run,
    now and then a Cancel."""
    start = "Escape" if rng.random() < 0.04 else "Return"
    yes, cancel = rng.random(), rng.choice((0, 0.03, 0.1))
    answers, confirm = [], []
    for _ in range(QUESTIONS):
        if rng.random() < cancel:
            answers.append("Escape")
            confirm.append(rng.choice(("Return", "Escape")))
        else:
            answers.append("y" if rng.random() < yes else "n")
    return start, answers, confirm


def random_scenario(seed, windows):
    """The random machine and answers of (seed, windows); see the module's text."""
    rng = random.Random(seed)
    m = _Machine(rng, windows)
    if rng.random() < 0.3:
        m.include_full()
    else:
        m.remove_start_folders()
    m.move_program_files()
    for i, (branch, pf) in enumerate(m.views):
        folder = m.uninstall(branch, pf) if rng.random() < 0.7 else None
        if rng.random() < 0.6:
            m.cache(i)
        if rng.random() < 0.6:
            m.manage(branch, pf, folder)
        if rng.random() < 0.5:
            m.providers(branch)
        if rng.random() < 0.5:
            m.java(branch, pf, folder)
    m.start_menu()
    start, answers, confirm = _answers(rng)
    return {"name": f"random_{windows}_{seed}", "windows": windows, "machine": m.lines,
            "start": start, "answers": answers, "abort_confirm": confirm}


def scenarios(count, seed, windows):
    """The scenarios of the seeds seed, seed + 1, ... (count of them)."""
    return [random_scenario(seed + i, windows) for i in range(count)]


def harness_scenario(s):
    """s as a scenario of tests/wine/scenario.py: the answers by the boxes' buttons."""
    return {"name": s["name"], "windows": s["windows"], "machine": s["machine"],
            "answers": {MB_OKCANCEL: [s["start"]] + s["abort_confirm"], MB_YESNOCANCEL: s["answers"],
                        MB_OK: ["Return"] * 3}}  # the closing box, with room to spare
