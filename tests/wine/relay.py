"""The relay trace (WINEDEBUG=+relay) of a run, read into call records, and
the comparisons of a scenario's expected calls and dialogs with it.

A trace line shows a call's arguments as Wine prints them: numbers in hex, a
string after its pointer in Wine's debug-string form (escaped, cut after
about 290 characters with "..."). Strings are kept as the bytes they were.
"""

import re
from pathlib import Path
from dataclasses import dataclass, field

from common import as_cp932


@dataclass
class TraceString:
    """A string argument as the trace shows it. When cut, data is only its start."""
    data: bytes
    cut: bool = False
    full: bool = False   # as long as the trace shows: its last character may be missing, unmarked

    def matches(self, expected):
        """Compare with the whole expected bytes (or str, taken as code page 932)."""
        if isinstance(expected, str):
            expected = expected.encode("cp932")
        if self.cut:
            # The trace stops after a whole character; the real text was longer.
            return len(expected) > len(self.data) and expected.startswith(self.data)
        if self.full:
            return expected.startswith(self.data) and len(expected) - len(self.data) <= 2
        return expected == self.data


@dataclass
class Arg:
    raw: str
    value: int = None            # the number shown (pointer or integer)
    string: TraceString = None   # the text shown after a pointer, if any


@dataclass
class Call:
    thread: str
    func: str                    # "user32.MessageBoxA"
    args: list
    line: int
    retval: int = None           # None: no matching Ret line (process died inside the call)
    caller: int = None           # the return address: which module made the call

    @property
    def name(self):
        return self.func.split(".", 1)[-1]


@dataclass
class MessageBoxCall:
    text: TraceString
    title: TraceString
    style: int
    result: int


_CALL_RE = re.compile(r"^(?P<tid>(?:[0-9a-fA-F]+:)*[0-9a-fA-F]+):Call (?P<func>[\w.]+\.[\w@?$]+)\((?P<args>.*)\)"
                      r" ret=(?P<caller>[0-9a-fA-F]+)$")
_RET_RE = re.compile(r"^(?P<tid>(?:[0-9a-fA-F]+:)*[0-9a-fA-F]+):Ret  (?P<func>[\w.]+\.[\w@?$]+)\(\)"
                     r" retval=(?P<retval>[0-9a-fA-F]+) ret=[0-9a-fA-F]+$")
_HEX_RE = re.compile(r"[0-9a-fA-F]+")
_SIMPLE_ESC = {"n": 0x0A, "r": 0x0D, "t": 0x09, '"': 0x22, "\\": 0x5C, "0": 0x00}
# One piece of a debug string: a byte "\xhh" (a UTF-16 unit "\hhhh", Wine's own form, or
# "\xhhhh" in a wide one), a one-letter escape, or a plain character.
_PIECE_RE = {False: re.compile(r'\\x([0-9a-fA-F]{2})|\\([nrt"\\0])|([^"\\])'),
             True: re.compile(r'\\x?([0-9a-fA-F]{4})|\\([nrt"\\0])|([^"\\])')}


def decode_debugstr(s, pos=0):
    """Decode the Wine debug string starting at s[pos] ('"' or 'L"').

    Returns (TraceString, end) with end just past the closing quote and the
    '...' Wine adds when it cut the string."""
    wide = s.startswith('L"', pos)
    pos += wide
    if not s.startswith('"', pos):
        raise ValueError(f"no debug string at {pos}: {s[pos:pos + 20]!r}")
    i, units = pos + 1, []
    while not s.startswith('"', i):
        m = _PIECE_RE[wide].match(s, i)
        if not m:
            raise ValueError(f"bad escape or unterminated debug string at {i}: {s[i:i + 6]!r}")
        code, escape, plain = m.groups()
        units.append(int(code, 16) if code else _SIMPLE_ESC[escape] if escape else ord(plain))
        i = m.end()
    # Wine's printer stops once 291 characters are out (289 of a wide string) and marks the cut
    # with '...' after the quote, but drops a last character that overruns without the mark.
    full = i - pos - 1 >= 291 - 2 * wide
    cut = s.startswith("...", i + 1)
    i += 1 + 3 * cut
    if wide:
        return TraceString(b"".join(u.to_bytes(2, "little") for u in units), cut, full), i
    if any(u > 0xFF for u in units):
        raise ValueError("non-byte character in an ANSI debug string")
    return TraceString(bytes(units), cut, full), i


def parse_args(text):
    """Split the argument list of a relay Call line into Arg records."""
    args, i = [], 0
    while text:
        start, value, string = i, None, None
        m = _HEX_RE.match(text, i)
        if m:
            value, i = int(m.group(0), 16), m.end()
            if text.startswith((' "', ' L"'), i):
                string, i = decode_debugstr(text, i + 1)
        if i < len(text) and text[i] != ",":
            # Not a form we know (e.g. a float): keep it raw up to the next comma.
            value = None if string is None else value
            i = text.find(",", i) if "," in text[i:] else len(text)
        args.append(Arg(text[start:i], value, string))
        if i >= len(text):  # a trailing comma has given one empty argument more
            return args
        i += 1
    return args


@dataclass
class RelayTrace:
    calls: list = field(default_factory=list)
    bad_lines: list = field(default_factory=list)
    # The thread of the first process that started: the exe's one thread.
    # Wine may start a helper of its own during the run (COM's first use can
    # start one), and the trace holds that process's calls too.
    main_thread: str = None

    def calls_to(self, func):
        """Calls of func ('MessageBoxA' or 'user32.MessageBoxA'), in trace order."""
        if "." in func:
            return [c for c in self.calls if c.func.lower() == func.lower()]
        return [c for c in self.calls if c.name.lower() == func.lower()]

    def message_boxes(self):
        out = []
        for c in self.calls_to("user32.MessageBoxA"):
            a = c.args
            # A NULL pointer shows as a bare number: no string.
            out.append(MessageBoxCall(a[1].string, a[2].string, a[3].value, c.retval))
        return out


def _hkey(v):
    # 64-bit traces print predefined keys sign-extended (ffffffff80000002).
    if v is not None and v >= 0xFFFFFFFF00000000:
        return v & 0xFFFFFFFF
    return v


def parse_relay(text):
    """Parse a WINEDEBUG=+relay trace (str, decoded as latin-1) into a RelayTrace."""
    trace = RelayTrace()
    pending = {}   # thread -> stack of open calls
    for lineno, line in enumerate(text.splitlines(), 1):
        if ":Call " in line:
            m = _CALL_RE.match(line)
            if not m:
                if re.match(r"^[0-9a-fA-F:]+:Call [\w.]+\.\w+\(", line):
                    trace.bad_lines.append((lineno, line[:200]))
                continue
            try:
                args = parse_args(m.group("args"))
            except ValueError as e:
                trace.bad_lines.append((lineno, f"{e}: {line[:200]}"))
                continue
            call = Call(m.group("tid"), m.group("func"), args, lineno, caller=int(m.group("caller"), 16))
            trace.calls.append(call)
            pending.setdefault(call.thread, []).append(call)
        elif ":Ret  " in line:
            m = _RET_RE.match(line)
            if not m:
                continue
            stack = pending.get(m.group("tid"), [])
            for k in range(len(stack) - 1, -1, -1):
                if stack[k].func == m.group("func"):
                    call = stack.pop(k)
                    call.retval = int(m.group("retval"), 16)
                    break
        elif 'trace:relay:load_list L"RelayInclude"' in line and trace.main_thread is None:
            trace.main_thread = line.split(":trace:", 1)[0]
    return trace


def read_relay(path):
    return parse_relay(Path(path).read_bytes().decode("latin-1"))


def _arg_matches(expected, arg):
    if isinstance(expected, (str, bytes)):
        return arg.string is not None and arg.string.matches(expected)
    return expected is None or expected in (arg.value, _hkey(arg.value))


def _show(ts):
    return "NULL" if ts is None else repr(ts.data) + ("... (cut)" if ts.cut else "")


def compare_calls(expected, trace):
    """Compare the scenario's calls list with the trace: only functions it names, made by the
    exe's own thread, in order."""
    errs = []
    names = {e[0].lower() for e in expected}
    actual = [c for c in trace.calls if (c.func.lower() in names or c.name.lower() in names) and
              trace.main_thread in (None, c.thread)]
    for i, (func, args, retval) in enumerate(expected):
        if i >= len(actual):
            errs.append(f"call {i + 1} {func}{tuple(args)!r} not made ({len(actual)} calls of {sorted(names)})")
            break
        c = actual[i]
        if func.lower() not in (c.func.lower(), c.name.lower()):
            errs.append(f"call {i + 1}: expected {func}, got {c.func} (trace line {c.line})")
            break
        for j, ea in enumerate(args):
            got = c.args[j] if j < len(c.args) else None
            if got is None or not _arg_matches(ea, got):
                shown = "missing" if got is None else _show(got.string) if got.string else got.raw
                errs.append(f"call {i + 1} {c.func} arg {j + 1}: expected {ea!r}, got {shown} (trace line {c.line})")
        if retval is not None and c.retval != retval:
            errs.append(f"call {i + 1} {c.func}: expected retval {retval}, got {c.retval}")
    if len(actual) > len(expected) and not errs:
        extra = actual[len(expected)]
        errs.append(f"{len(actual) - len(expected)} more call(s) than expected, first: {extra.func} "
                    f"{[a.raw[:80] for a in extra.args]} (trace line {extra.line})")
    return errs


def compare_dialogs(expected, boxes, shown_titles):
    """The boxes in the trace against the simulated run's (oracle.expected_dialogs): text, title,
    also as the window showed it, style and result."""
    errs = []
    for i, (d, b) in enumerate(zip(expected, boxes), 1):
        for what, got in (("text", b.text), ("title", b.title)):
            if got is None or not got.matches(d[what]):
                errs.append(f"dialog {i} {what}: expected {as_cp932(d[what])!r}, got {_show(got)}")
        shown = shown_titles[i - 1] if i <= len(shown_titles) else None
        if shown is not None and shown != as_cp932(d["title"]).decode("cp932", "replace"):
            errs.append(f"dialog {i}: window shows title {shown!r}, expected {d['title']!r}")
        if (b.style, b.result) != (d["style"], d["result"]):
            errs.append(f"dialog {i}: style 0x{b.style:x}, result {b.result}; "
                        f"expected 0x{d['style']:x}, {d['result']}")
    if len(boxes) != len(expected):
        extra = f", first more: {_show(boxes[len(expected)].text)}" if len(boxes) > len(expected) else ""
        errs.append(f"{len(boxes)} MessageBoxA calls, expected {len(expected)}{extra}")
    return errs


def exe_calls(trace, func, image):
    """The calls of func that the exe made itself: on its thread, returning into its image (first,
    end). A helper process Wine starts may have its own exe at the same address."""
    return [c for c in trace.calls_to(func)
            if image[0] <= c.caller < image[1] and trace.main_thread in (None, c.thread)]

