"""Registry files: the harness writes .reg files (UTF-16LE with BOM) to plant keys with
`reg import`, and reads back the file a prefix's server saves its HKLM to (system.reg).

Values: str is REG_SZ, int REG_DWORD, bytes REG_BINARY, (type, bytes) any
type; '' names a key's default value.
"""

import re

from common import HarnessError

_ROOTS = {
    "HKLM": "HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE": "HKEY_LOCAL_MACHINE",
    "HKCU": "HKEY_CURRENT_USER", "HKEY_CURRENT_USER": "HKEY_CURRENT_USER",
}


def full_key(key):
    """'HKLM\\SOFTWARE\\X' -> 'HKEY_LOCAL_MACHINE\\SOFTWARE\\X' (no trailing backslash)."""
    root, _, rest = key.strip("\\").partition("\\")
    try:
        root = _ROOTS[root.upper()]
    except KeyError:
        raise HarnessError(f"unknown registry root in {key!r}") from None
    return root + ("\\" + rest if rest else "")


# REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ
STRING_TYPES = (1, 2, 7)


def _reg_escape(s):
    return s.replace("\\", "\\\\").replace('"', '\\"')


def reg_file_text(keys):
    """Text of a .reg file planting keys: {key: {name: value}}.

    str -> REG_SZ, int -> REG_DWORD, bytes -> REG_BINARY; '' names the default value."""
    out = ["Windows Registry Editor Version 5.00", ""]
    for key, values in keys.items():
        if key.startswith("-"):
            # "-KEY": the key is deleted with everything below it.
            out += [f"[-{full_key(key[1:])}]", ""]
            continue
        out.append(f"[{full_key(key)}]")
        for name, value in (values or {}).items():
            lhs = "@" if name == "" else f'"{_reg_escape(name)}"'
            if isinstance(value, int):
                out.append(f"{lhs}=dword:{value:08x}")
            elif isinstance(value, str):
                if re.search(r"[\x00-\x1f]", value):
                    # Control characters do not survive the quoted form: write REG_SZ as hex(1).
                    raw = (value + "\0").encode("utf-16-le")
                    out.append(f"{lhs}=hex(1):" + ",".join(f"{b:02x}" for b in raw))
                else:
                    out.append(f'{lhs}="{_reg_escape(value)}"')
            elif isinstance(value, (bytes, bytearray)):
                out.append(f"{lhs}=hex:" + ",".join(f"{b:02x}" for b in value))
            elif isinstance(value, tuple) and len(value) == 2 and isinstance(value[1], bytes):
                # (type, bytes as an ANSI program stores them): any other type. Wine keeps the
                # string types in UTF-16, which its ANSI reads turn back into code page 932.
                kind, raw = value
                if kind in STRING_TYPES:
                    raw = raw.decode("cp932").encode("utf-16-le")
                out.append(f"{lhs}=hex({kind:x}):" + ",".join(f"{b:02x}" for b in raw))
            else:
                raise HarnessError(f"{key}\\{name}: unsupported value {value!r}")
        out.append("")
    return "\r\n".join(out) + "\r\n"


def write_reg_file(path, keys):
    with open(path, "wb") as f:
        f.write(b"\xff\xfe" + reg_file_text(keys).encode("utf-16-le"))


# Wine's escapes in its own registry files: every character above 127 as \x and hex digits
# (four when a hex digit follows), control characters as C escapes or octal, a backslash and the
# quote or bracket around the text after a backslash.
_WINE_ESCAPE = re.compile(r"\\(x[0-9a-fA-F]{1,4}|[0-7]{1,3}|.)")
_C_ESCAPES = {"a": "\a", "b": "\b", "t": "\t", "n": "\n", "v": "\v", "f": "\f", "r": "\r", "e": "\x1b"}


def _wine_unescape(s):
    def one(m):
        e = m.group(1)
        if e[0] == "x":
            return chr(int(e[1:], 16))
        return chr(int(e, 8)) if e[0] in "01234567" else _C_ESCAPES.get(e, e)
    # UTF-16 code units: a character beyond the BMP comes as two escaped halves.
    return _WINE_ESCAPE.sub(one, s).encode("utf-16-le", "surrogatepass").decode("utf-16-le", "surrogatepass")


def _wine_value(kind, raw):
    """(type, stored bytes) in the forms write_reg_file takes, string types as an ANSI program reads them."""
    if kind == 4 and len(raw) == 4:
        return int.from_bytes(raw, "little")
    if kind == 3:
        return raw
    if kind in STRING_TYPES:
        try:
            text = raw.decode("utf-16-le", "surrogatepass")
            if kind == 1 and text.endswith("\0") and "\0" not in text[:-1]:
                return text[:-1]
            return kind, text.encode("cp932")
        except UnicodeError:
            pass
    return kind, raw


_WINE_KEY = re.compile(r'^\[((?:[^\\\]]|\\.)*)\]')
_WINE_VALUE = re.compile(r'^(?:@|"((?:[^"\\]|\\.)*)")=(?:(?:str\(([0-9a-f]+)\):)?"((?:[^"\\]|\\.)*)"|dword:([0-9a-f]{8})'
                         r'|hex(?:\(([0-9a-f]+)\))?:([0-9a-f,]*))$')


def parse_wine_registry(data, wanted=None):
    """A registry file the wineserver saved (system.reg: keys relative to HKLM) -> {key: {name: value}},
    of the keys of wanted only (lower case) when given.

    Values as write_reg_file takes them (str, int, bytes, (type, bytes))."""
    text = data.decode("ascii")
    if not text.startswith("WINE REGISTRY Version 2\n"):
        raise HarnessError(f"not a Wine registry file: {text[:40]!r}")
    keys, cur = {}, None
    for line in text.replace(",\\\n  ", ",").splitlines():
        if line.startswith("["):
            name = _wine_unescape(_WINE_KEY.match(line).group(1))
            # A key with subkeys but no values has no line of its own: its subkeys' lines show it.
            path = name.split("\\")
            for parent in ("\\".join(path[:i]) for i in range(1, len(path))):
                if wanted is None or parent.lower() in wanted:
                    keys.setdefault(parent, {})
            cur = keys.setdefault(name, {}) if wanted is None or name.lower() in wanted else None
        elif cur is not None and line[:1] in ('"', "@"):
            m = _WINE_VALUE.match(line)
            if not m:
                raise HarnessError(f"unread registry line: {line[:120]!r}")
            name, str_kind, string, dword, hex_kind, hexed = m.groups()
            name = _wine_unescape(name or "")
            if string is not None:
                # The text, its last NUL left out.
                raw = (_wine_unescape(string) + "\0").encode("utf-16-le", "surrogatepass")
                cur[name] = _wine_value(int(str_kind or "1", 16), raw)
            elif dword is not None:
                cur[name] = int(dword, 16)
            else:
                cur[name] = _wine_value(int(hex_kind or "3", 16), bytes.fromhex(hexed.replace(",", "")))
    return keys


def canonical(value):
    """A value as (type, bytes an ANSI program reads), whichever form it was given in."""
    if isinstance(value, str):
        return 1, value.encode("cp932") + b"\0"
    if isinstance(value, bool) or not isinstance(value, (int, bytes, tuple)):
        return value
    if isinstance(value, int):
        return 4, value.to_bytes(4, "little")
    return (3, value) if isinstance(value, bytes) else value




def registry_differences(expected, read, gone="is gone"):
    """How the keys read ({key: values or None}) differ from expected ({key: None (must be
    gone) or {name: value} (must exist with these values)})."""
    errs = []
    for key, values in expected.items():
        vals = read[key]
        if values is None:
            if vals is not None:
                errs.append(f"registry key {key} still exists")
        elif vals is None:
            errs.append(f"registry key {key} {gone}")
        else:
            errs += [f"registry {key}\\{name}: {vals.get(name, '<missing>')!r}, expected {want!r}"
                     for name, want in values.items() if canonical(vals.get(name, "<missing>")) != canonical(want)]
    return errs
