r"""Machine files (tests/machines/*.machine) as the Wine tier reads them.

The language is described in tests/machines/machine_file.h; the host build's
reader there plants the same lines into the simulated Windows. Here a file is
read into entries (kind, fields as code page 932 bytes), which become the
registry, folders and files the harness plants in a Wine prefix, and the flat
plan that tests/machines/sim_run.cpp runs on the simulated Windows.
"""
import os
import re

MACHINE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "machines")
VIEWS = {"win64": ((r"SOFTWARE", r"C:\Program Files"), (r"SOFTWARE\Wow6432Node", r"C:\Program Files (x86)")),
         "win32": ((r"SOFTWARE", r"C:\Program Files"),)}
REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_QWORD = 1, 2, 3, 4, 11
_VAR = re.compile(r"\$\{(\w+)\}")
_ESCAPE = re.compile(rb"%([0-9a-fA-F]{2})")


class MachineError(Exception):
    pass


def _unescape(field):
    data = field.strip(" \t\r").encode("cp932")
    if re.search(rb"%(?![0-9a-fA-F]{2})", data):
        raise MachineError(f"a % that is no %HH escape in {field!r}")
    return _ESCAPE.sub(lambda m: bytes([int(m.group(1), 16)]), data)


class _Reader:
    def __init__(self, windows):
        self.views = VIEWS[windows]
        self.vars = {"BRANCH": self.views[0][0], "PF": self.views[0][1]}
        self.entries = []

    def expand(self, text):
        def one(m):
            if m.group(1) not in self.vars:
                raise MachineError(f"unknown name {m.group(1)} in {text!r}")
            return self.vars[m.group(1)]
        return _VAR.sub(one, text)

    def file(self, path):
        with open(path, encoding="utf-8") as f:
            self.lines(path, [l.rstrip("\n") for l in f])

    def lines(self, path, lines):
        i = 0
        while i < len(lines):
            line = lines[i].strip()
            i += 1
            if not line or line.startswith("#"):
                continue
            if line.startswith("let "):
                name, sep, value = line[4:].partition(" = ")
                if not sep:
                    raise MachineError(f"bad let: {line}")
                self.vars[name.strip()] = self.expand(value.strip())
            elif line.startswith("include "):
                name = line[8:].strip()
                beside = os.path.join(os.path.dirname(path), name) if path else ""
                self.file(beside if beside and os.path.isfile(beside) else os.path.join(MACHINE_DIR, name))
            elif line == "each view":
                end = next((j for j in range(i, len(lines)) if lines[j].strip() == "end"), None)
                if end is None:
                    raise MachineError(f"each view without end in {path}")
                saved = dict(self.vars)
                for branch, pf in self.views:
                    self.vars.update(BRANCH=branch, PF=pf)
                    self.lines(path, lines[i:end])
                self.vars = saved
                i = end + 1
            else:
                kind, _, rest = self.expand(line).partition(" ")
                self.entries.append((kind, [_unescape(f) for f in rest.split(" | ")]))


def read(items, windows="win64"):
    """Entries of a machine: items are machine file names (under tests/machines/) and lines."""
    r = _Reader(windows)
    for item in [items] if isinstance(items, str) else items:
        if item.endswith(".machine") and " " not in item:
            r.file(os.path.join(MACHINE_DIR, item))
        else:
            r.lines(None, [item])
    return r.entries


def names():
    """The product's names (the lets of product.machine), as str."""
    r = _Reader("win64")
    r.file(os.path.join(MACHINE_DIR, "product.machine"))
    return r.vars


def _text(b):
    return b.decode("cp932")


def _int(b):
    return int(b.decode("ascii"), 0)


def plantable(entries):
    """(registry, folders, files, attributes, missing) of entries, in the harness's forms: registry
    {key: {name: value}} with str (REG_SZ), int (REG_DWORD), bytes (REG_BINARY) or (type, bytes)."""
    registry, folders, files, attributes, missing = {}, [], {}, {}, []
    for kind, f in entries:
        if kind == "key":
            registry.setdefault(_text(f[0]), {})
        elif kind in ("sz", "expand", "dword", "qword", "value"):
            values = registry.setdefault(_text(f[0]), {})
            name = _text(f[1])
            if kind == "sz":
                values[name] = _text(f[2])
            elif kind == "dword":
                values[name] = _int(f[2])
            elif kind == "expand":
                values[name] = (REG_EXPAND_SZ, f[2] + b"\0")
            elif kind == "qword":
                values[name] = (REG_QWORD, _int(f[2]).to_bytes(8, "little"))
            else:
                kind, data = _int(f[2]), bytes.fromhex(f[3].decode("ascii"))
                # A REG_SZ with its one NUL is what an "sz" line plants.
                text = data[:-1] if kind == REG_SZ and data.endswith(b"\0") and b"\0" not in data[:-1] else None
                values[name] = _text(text) if text is not None else (kind, data)
        elif kind == "folder":
            folders.append(_text(f[0]))
        elif kind == "file":
            files[_text(f[0])] = f[1] if len(f) > 1 else b""
        elif kind == "attr":
            attributes[_text(f[0])] = _text(f[1])
        elif kind == "missing":
            missing.append(_text(f[0]))
        else:
            raise MachineError(f"no machine line: {kind}")
    return registry, folders, files, attributes, missing


def _escape(b):
    """A field of a plan line in ASCII: every byte the reader could take otherwise as %HH."""
    out = []
    for i, c in enumerate(b):
        edge = (i == 0 or i == len(b) - 1) and c in b" \t"
        out.append(f"%{c:02X}".encode() if not 0x20 <= c < 0x80 or c in b"%|$" or edge else bytes([c]))
    return b"".join(out)


def plan_lines(entries):
    """The entries as flat machine lines of ASCII (the plan of tests/machines/sim_run.cpp)."""
    return [(kind.encode() + b" " + b" | ".join(_escape(f) for f in fields)).decode("ascii")
            for kind, fields in entries]
