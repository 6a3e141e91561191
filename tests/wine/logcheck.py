"""The run log, TAVOSweeper.log, against what a scenario expects: the banner
times, which change from run to run, are masked on both sides and must fall
inside the run; so are the LastError values of the error lines a scenario
names, where Wine sets another value than Windows."""

import datetime
import itertools
import re

from common import as_cp932

# A banner's body: ten asterisks, " title ", the local time, " ", asterisks to 128 bytes (CR LF follow).
_BANNER_RE = re.compile(rb"(?=.{128}$)(\*{10} .* )(\d{4})/(\d\d)/(\d\d) (\d\d):(\d\d):(\d\d)\.(\d{3})( \*+)$", re.S)
_LASTERROR_RE = re.compile(rb"LastError=0x[0-9A-Fa-f]{8}")


def banner_time(m):
    """The local time a banner's match carries."""
    y, mo, d, h, mi, s, ms = (int(g) for g in m.groups()[1:8])
    return datetime.datetime(y, mo, d, h, mi, s, ms * 1000)


def mask_log(data, lasterror_of=()):
    """Hide banner times (130-byte asterisk lines), and the LastError values of the lines that hold
    one of the texts of lasterror_of."""
    marks = [as_cp932(t) for t in lasterror_of]
    out = []
    for line in data.splitlines(keepends=True):
        body = line.rstrip(b"\r\n")
        m = _BANNER_RE.match(body)
        if m:
            body = m.group(1) + b"YYYY/MM/DD HH:MM:SS.mmm" + m.group(9)
        if any(t in body for t in marks):
            body = _LASTERROR_RE.sub(b"LastError=0x........", body)
        out.append(body + line[len(body):])
    return b"".join(out)


def compare_log(expected, actual, *, run_start=None, run_end=None, lasterror_of=()):
    """Errors comparing the log bytes with the simulated Windows' (None: the log must not exist)."""
    if expected is None or actual is None:
        shown = "none" if actual is None else repr(actual[:120])
        return [] if expected is actual else [f"log: {len(expected or b'')} bytes expected, {shown} written"]
    errs = []
    exp, got = (mask_log(d, lasterror_of).splitlines(keepends=True) for d in (expected, actual))
    if exp != got:
        i = next(i for i, (e, a) in enumerate(itertools.zip_longest(exp, got)) if e != a)
        errs.append(f"log differs at line {i + 1}: expected {exp[i] if i < len(exp) else None!r}, "
                    f"got {got[i] if i < len(got) else None!r}")
    if run_start is not None:
        # Banner times are local time (TZ=JST-9): they must fall inside the run.
        slack = datetime.timedelta(seconds=2)
        times = [banner_time(m) for m in map(_BANNER_RE.match, actual.splitlines()) if m]
        for t in times:
            if not (run_start - slack <= t <= run_end + slack):
                errs.append(f"log banner time {t} outside the run ({run_start:%H:%M:%S}..{run_end:%H:%M:%S} JST)")
        # Banners seconds apart share their milliseconds only when the clock's are not read.
        if len(times) >= 3 and len({t.microsecond for t in times}) == 1:
            errs.append(f"all {len(times)} banner times end in .{times[0].microsecond // 1000:03d}")
    return errs
