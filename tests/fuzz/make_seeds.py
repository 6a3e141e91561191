#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_whole_run and its dictionary.

The inputs follow the layout described in fuzz_machine.h. Run from anywhere;
the files go to tests/fuzz/corpus/whole_run/ and tests/fuzz/whole_run.dict.
Writing them again gives the very same bytes.
"""

import itertools
import os
import pathlib
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

SOURCE = pathlib.Path(HERE, "fuzz_machine.cpp").read_text(encoding="utf-8")


def table(name):
    """The entries of a table of fuzz_machine.cpp, as written there."""
    body = re.search(name + r"\[\d+\][^=]*= \{([^}]*)\}", SOURCE).group(1)
    return [entry.strip() for entry in body.split(",")]


def named(name, prefix=""):
    """A table's indexes by entry (the first of equal ones), the prefix cut, CamelCase as
    CAMEL_CASE."""
    out = {}
    for i, entry in enumerate(table(name)):
        entry = re.sub(r"(?<=[a-z])(?=[A-Z])", "_", entry.strip('"')[len(prefix):])
        out.setdefault(entry.upper(), i)
    return out


# Opcodes (KEY, VALUE, ..., REG_FAIL, ..., START_MENU), value names (DISPLAY_NAME, ...), value
# types (SZ, EXPAND_SZ, ...) and machine byte bits 0-1 (AMD64, INTEL, ...), each its index in its
# table.
for _names in (named("kOps", "&Builder::"), named("kValueNames"), named("kValueTypes", "REG_"),
               named("kArch", "PROCESSOR_ARCHITECTURE_")):
    globals().update(_names)
YES, NO, CANCEL, OK, BOX_FAILS, ABORT, RETRY = (  # 3 is IDABORT, 4 IDRETRY
    table("kAnswers").index(a) for a in ("IDYES", "IDNO", "IDCANCEL", "IDOK", "0", "3", "4"))
MADE = [int(n) for n in table("kMadeLengths")]  # the lengths a made text can have

PROFILE_TAVO, NOW_FAILS = 16, 32  # machine byte bits 4 and 5

# regref: bit 0 Wow6432Node, bits 1-3 base, bit 4 its parent.
ENTRY, MANAGE, VERSION, PROVIDER, PROVIDER_SIGN, PROVIDER_AUTH, JAVA, PROVIDERS = range(8)
WOW = 1

# place: kPlaces, then the last value planted.
PROGRAM_FILES, PROGRAM_FILES_X86, DRIVE, LAST_VALUE = 0, 1, 6, 7

WITH_NUL = 8  # type byte bit 3: a NUL appended

NAMES = {}  # the lets of product.machine, expanded
for _name, _value in re.findall(r"^let (\w+) = (.*)$", pathlib.Path(
        HERE, "..", "machines", "product.machine").read_text(encoding="utf-8"), re.M):
    NAMES[_name] = re.sub(r"\$\{(\w+)\}", lambda m: NAMES[m.group(1)], _value)
MENU_FOLDER, SHORTCUT = (NAMES[n].split("\\")[-1] for n in ("MENU_FOLDER", "SHORTCUT"))


def text(data):
    data = data.encode("cp932") if isinstance(data, str) else data
    assert len(data) < 0xE0, "use made() for long texts"
    return bytes([len(data)]) + data


def made(length, pattern=b""):
    """A text of exactly `length` bytes of the repeated pattern."""
    return bytes([0xE0 + MADE.index(length), len(pattern)]) + pattern


def op(code, *operands):
    """An operation: an int operand is a byte, a str a text, bytes go as they are."""
    out = bytes([code])
    for operand in operands:
        out += bytes([operand]) if isinstance(operand, int) else \
            text(operand) if isinstance(operand, str) else operand
    return out


def answers(*codes):
    """ANSWER operations, runs of one answer folded into repeat counts (at most 16 each)."""
    out = b""
    for code, run in itertools.groupby(codes):
        n = len(list(run))
        out += b"".join(op(ANSWER, (min(16, n - i) - 1) << 4 | code) for i in range(0, n, 16))
    return out


def full_install(is64):
    ops = op(INSTALL, 0) + op(START_MENU, 3)
    return ops + op(INSTALL, 1) if is64 else ops


SEEDS = {
    "empty_64": bytes([AMD64]) + answers(OK, OK),
    "full_yes_64": bytes([AMD64]) + full_install(True) + answers(OK, *[YES] * 14, OK),
    "full_no_64": bytes([AMD64]) + full_install(True) + answers(OK, *[NO] * 16, OK),
    # Cancel at the first question, confirmed.
    "abort_first_question": bytes([AMD64]) + full_install(True) + answers(OK, CANCEL, OK),
    "full_yes_32": bytes([INTEL]) + full_install(False) + answers(OK, *[YES] * 8, OK),
    # Failures everywhere: keys that do not open, enumerate or delete, a
    # shell that fails to perform, an item in use, a locked log, a clock that
    # fails, and dialogs that go back or cannot be shown.
    "failures": bytes([AMD64 | PROFILE_TAVO | NOW_FAILS]) + full_install(True)
    + op(REG_FAIL, 2, VERSION << 1, "", 0, 5)
    + op(REG_FAIL, 0, (PROVIDER_SIGN << 1) | WOW, "", 0, 5)
    + op(REG_FAIL, 1, ENTRY << 1, "", 1, 0)
    + op(TREE, MANAGE << 1, "Sub", 0x0F, 7)
    + op(SHELL_FAIL, 4, 0, 5)
    + op(FS_FLAG, 0, PROGRAM_FILES_X86, "TAVO\\bin\\TAVOCrypt.dll")
    + op(LOG_FILE, 1 | 2 | 4)
    + answers(OK, YES, CANCEL, CANCEL, YES, RETRY, ABORT, NO, BOX_FAILS, BOX_FAILS),
    # Partial removals: the shell skips a file in use (the folder stays with
    # it), one key cannot be opened for deleting, another's subkeys cannot be
    # listed.
    "partial_removals": bytes([AMD64]) + full_install(True)
    + op(FS_FLAG, 0, PROGRAM_FILES, "TAVO\\bin\\TAVOCrypt.dll")
    + op(REG_FAIL, 0, VERSION << 1, "", 0, 5)
    + op(REG_FAIL, 1, (MANAGE << 1) | WOW, "", 0, 0)
    + answers(OK, *[YES] * 15, OK),
    # Values of every odd kind: wrong types and sizes, no NUL, exactly the field widths,
    # a long Japanese path, a folder the registry names, and a current
    # Java version that names a key with conversions in it.
    "odd_values": bytes([AMD64])
    + op(VALUE, ENTRY << 1, "", DISPLAY_NAME, SZ, made(32, b"N"))
    + op(VALUE, ENTRY << 1, "", DISPLAY_VERSION, SZ, made(16, b"9"))
    + op(VALUE, ENTRY << 1, "", INSTALL_DATE, BINARY, "20240401")
    + op(VALUE, ENTRY << 1, "", INSTALL_LOCATION, SZ | WITH_NUL, "C:\\Program Files\\TAVO\\設定ソ表")
    + op(FOLDER, LAST_VALUE, "")
    + op(VALUE, (ENTRY << 1) | WOW, "", INSTALL_LOCATION, EXPAND_SZ, made(260, b"x"))
    + op(VALUE, MANAGE << 1, "", INSTALL_PATH, DWORD, b"\x04\x01\x00\x00\x00")
    + op(VALUE, VERSION << 1, "", MAJOR, DWORD, b"\x04\xff\xff\x00\x00")
    + op(VALUE, VERSION << 1, "", MINOR, QWORD, b"\x08\x01\x00\x00\x00\x00\x00\x00\x00")
    + op(VALUE, VERSION << 1, "", REVISION, SZ | WITH_NUL, "1")
    + op(VALUE, JAVA << 1, "", CURRENT_VERSION, SZ | WITH_NUL, "%s%n\\..")
    + op(VALUE, JAVA << 1, "%s%n\\..", JAVA_HOME, SZ, made(259, b"C:\\j"))
    + op(ENV, 0, made(260, b"C:\\P"))
    + op(ENV, 2, made(4000))
    + op(SPECIAL, 1, "")
    + op(SPECIAL, 0x82, made(254, b"S"))
    + answers(OK, *[YES] * 6, OK),
    # Line breaks in texts read from the machine: a registry value, one that
    # looks like a log line of its own, the name of a subkey the tool
    # deletes, an environment value (finding F1, findings/README.md).
    "line_break_in_value": bytes([AMD64])
    + op(VALUE, ENTRY << 1, "", INSTALL_LOCATION, SZ | WITH_NUL, "C:\\TAVO\r\nforged")
    + answers(OK, NO, OK),
    "line_break_forged_removal": bytes([AMD64])
    + op(VALUE, ENTRY << 1, "", INSTALL_LOCATION, SZ | WITH_NUL,
         "C:\\TAVO\r\n[DeleteRegKey] HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft")
    + answers(OK, NO, OK),
    "line_break_in_key_name": bytes([AMD64]) + op(KEY, MANAGE << 1, "line\r\nbreak")
    + answers(OK, YES, OK),
    "line_break_in_environment": bytes([AMD64]) + op(ENV, 0, "C:\\Program Files\r\nx")
    + answers(OK, OK),
    "arm64": bytes([ARM64]) + full_install(True) + answers(OK, *[YES] * 8, OK),
    # A DEL (0x7F), which a file name may hold, in a path the tool asks about
    # and deletes; the log shows it as '?' (finding F2, findings/README.md).
    # The folder the registry names, with two-byte characters whose trail
    # byte is a backslash, the last one ending the path:
    "del_in_asked_folder": bytes([AMD64])
    + op(VALUE, ENTRY << 1, "", INSTALL_LOCATION, SZ | WITH_NUL, "C:\\Pr\x7fgram Files\\TAVO\\設定ソ表")
    + op(FOLDER, LAST_VALUE, "bin")
    + answers(OK, YES, NO, OK),
    # the Java home whose archives go:
    "del_in_java_home": bytes([AMD64])
    + op(VALUE, JAVA << 1, "", CURRENT_VERSION, SZ | WITH_NUL, "1.8")
    + op(VALUE, JAVA << 1, "1.8", JAVA_HOME, SZ | WITH_NUL, "C:\\Java\x7f")
    + op(FILE, LAST_VALUE, "lib\\ext\\" + NAMES["ARCHIVE1"])
    + op(FILE, LAST_VALUE, "lib\\ext\\other.jar")
    + answers(OK, YES, OK),
    # the Start-menu and Startup folders Windows names:
    "del_in_start_menu": bytes([AMD64])
    + op(SPECIAL, 0x81, "Start\x7fMenu")
    + op(SPECIAL, 0x82, "Start\x7fMenu\\StartUp")
    + op(FOLDER, DRIVE, "Start\x7fMenu\\" + MENU_FOLDER)
    + op(FILE, DRIVE, "Start\x7fMenu\\StartUp\\" + SHORTCUT)
    + answers(OK, YES, YES, OK),
    # a lead byte followed by a control character, and one followed by '?':
    # the simulated Windows takes each as one (malformed) character of a
    # name, the log shows both as the lead byte and '?', and the conversion
    # for the shell refuses the path.
    "control_after_lead_byte": bytes([AMD64])
    + op(VALUE, ENTRY << 1, "", INSTALL_LOCATION, SZ | WITH_NUL, text(b"C:\\TAVO\\\x83\n\x83?"))
    + op(FOLDER, LAST_VALUE, "")
    + answers(OK, YES, NO, OK),
}

# Names and path pieces of the product, for libFuzzer's -dict.
DICTIONARY = [
    "TAVO", "\\TAVO", MENU_FOLDER, SHORTCUT, "lib\\ext", "\\lib\\ext\\", "Java", "jre1.8.0_401",
    *(NAMES["ARCHIVE%d" % n] for n in range(1, 6)), NAMES["GUID"],
    NAMES["CACHE"].split("\\")[0], "Wow6432Node", "C:\\", "..", "%s%n", "ソ", "表", "\r\n",
]


def dict_entry(value):
    out = []
    for byte in value.encode("cp932"):
        ch = chr(byte)
        out.append(ch if 0x20 <= byte < 0x7F and ch not in '\\"' else "\\x%02X" % byte)
    return '"%s"' % "".join(out)


def main():
    corpus = os.path.join(HERE, "corpus", "whole_run")
    os.makedirs(corpus, exist_ok=True)
    for name, data in sorted(SEEDS.items()):
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)
    with open(os.path.join(HERE, "whole_run.dict"), "w", encoding="ascii", newline="\n") as f:
        f.write("# Written by make_seeds.py: the product's names, code page 932.\n")
        for value in DICTIONARY:
            f.write(dict_entry(value) + "\n")
    print("%d seeds in %s" % (len(SEEDS), corpus))
    return 0


if __name__ == "__main__":
    sys.exit(main())
