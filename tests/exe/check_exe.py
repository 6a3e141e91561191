#!/usr/bin/python3
"""Checks on the shipped 32-bit TAVOSweeper.exe.

  check_exe.py [--imports FILE] [--manifest FILE] EXE
      Run every check; one PASS/FAIL line each; exit 1 if any fails.
  check_exe.py --list-imports EXE
      Print EXE's imports in the format of imports-x86.txt.
  check_exe.py --same A.exe B.exe
      Compare two builds byte for byte (reproducible builds).

The PE headers, imports and resources are read with pefile (Debian's
python3-pefile); the icon is put together by wrestool and listed by icotool
(Debian's icoutils).
"""

import argparse
import itertools
import os
import re
import struct
import subprocess
import sys
import time
from pathlib import Path

try:
    import pefile
except ImportError:
    # python3-pefile installs for Debian's own interpreter; another python3
    # (a pyenv one, say) may come first on PATH.
    DEBIAN_PYTHON = "/usr/bin/python3"
    if os.path.exists(DEBIAN_PYTHON) and os.path.realpath(sys.executable) != os.path.realpath(DEBIAN_PYTHON):
        os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON] + sys.argv)
    sys.exit("check_exe.py: pefile is missing (apt-get install python3-pefile)")

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_IMPORTS = os.path.join(HERE, "imports-x86.txt")
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
DEFAULT_MANIFEST = os.path.join(ROOT, "res", "tavo.manifest")

ALLOWED_DLLS = ("kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll",
                "shlwapi.dll", "ole32.dll", "msvcrt.dll")

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_EN_US, LANG_JA_JP = 1033, 1041
ICON_GROUP_ID = 101
# (width, bits per pixel) of the icon images, in the group's order.
ICON_LAYOUT = [(size, bpp) for bpp in (4, 8, 32) for size in (16, 32, 48)]
# The version resource's string table: Japanese, strings in UTF-16 (1200).
VERSION_TABLE, VERSION_TRANSLATION = "041104B0", "0x0411 0x04b0"

LIST_HEADER = """\
# Imports of the 32-bit TAVOSweeper.exe, compared exactly by check_exe.py.
# One "dll!function" per line ("dll!#N" for an import by ordinal), dll names
# in lower case, sorted in byte order (LC_ALL=C sort), no duplicates.
# Lines starting with # are comments. Changing this list is a deliberate
# change of what the tool needs from Windows.
# Regenerate: python3 tests/exe/check_exe.py --list-imports TAVOSweeper.exe
"""
LIST_UNREVIEWED = ("# Vista review: NOT DONE. Check that each function exists in\n"
                   "# Windows Vista's copy of its DLL, then replace these two lines.\n")


class PEError(Exception):
    pass


def load_pe(data):
    try:
        return pefile.PE(data=data)
    except pefile.PEFormatError as e:
        raise PEError(e.value)


def import_names(descriptors):
    out = []
    for d in descriptors:
        dll = d.dll.decode("ascii", "replace").lower()
        for imp in d.imports:
            if imp.import_by_ordinal:
                out.append("%s!#%d" % (dll, imp.ordinal))
            else:
                out.append("%s!%s" % (dll, imp.name.decode("ascii", "replace")))
    return out


def imports(pe):
    """Sorted "dll!function" strings, plain and delay-loaded."""
    out = import_names(getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
    out += import_names(getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []))
    out += import_names(hidden_delay_descriptors(pe))
    return sorted(set(out))


def hidden_delay_descriptors(pe):
    """Delay-load descriptors that the delay-import directory does not list.

    GNU ld leaves that directory empty for delay libraries made by dlltool,
    though the loader helper still uses their descriptors; so look for any
    descriptor that names a DLL: attributes 1 followed by the RVA of a
    "*.dll" string.
    """
    data = pe.__data__
    listed = {d.struct.get_file_offset() for d in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])}
    found = []
    for m in re.finditer(rb"[A-Za-z0-9_.-]+\.dll\0", data, re.I):
        name_rva = pe.get_rva_from_offset(m.start())
        if name_rva is None:
            continue
        needle = struct.pack("<II", 1, name_rva)
        at = data.find(needle)
        while at >= 0:
            rva = pe.get_rva_from_offset(at)
            if at % 4 == 0 and at not in listed and rva is not None:
                # pefile walks on to the next descriptor; the first is this one.
                found += pe.parse_delay_import_directory(rva, 32)[:1]
                listed.add(at)
            at = data.find(needle, at + 1)
    return found


def resources(pe):
    """({(type, name, lang): bytes}, [timestamps of every resource directory])."""
    found, stamps = {}, []

    def walk(directory, path):
        stamps.append(directory.struct.TimeDateStamp)
        for entry in directory.entries:
            key = path + (entry.id if entry.name is None else str(entry.name),)
            if hasattr(entry, "directory"):
                if len(path) >= 2:
                    raise PEError("resource tree deeper than type/name/lang")
                walk(entry.directory, key)
            elif len(path) != 2:
                raise PEError("resource data outside type/name/lang")
            else:
                found[key] = pe.get_data(entry.data.struct.OffsetToData, entry.data.struct.Size)

    root = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    if root is not None:
        walk(root, ())
    return found, stamps


def region(pe, off):
    """Name of the part of the file that holds file offset off."""
    if off < pe.OPTIONAL_HEADER.SizeOfHeaders:
        return "headers"
    section = pe.get_section_by_offset(off)
    if section is not None:
        return "section %s" % section.Name.rstrip(b"\0").decode("ascii", "replace")
    return "outside all sections"


class Report:
    def __init__(self):
        self.passed = self.failed = 0

    def check(self, name, ok, detail):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        print("%s %s: %s" % ("PASS" if ok else "FAIL", name, detail))


def run_tool(args, data=None):
    """(output, what went wrong): icoutils warn about a bad file on stderr
    and still exit with 0."""
    try:
        r = subprocess.run(args, input=data, capture_output=True, env=dict(os.environ, LC_ALL="C"))
    except FileNotFoundError:
        return None, "%s not found (apt-get install icoutils)" % args[0]
    said = "; ".join(r.stderr.decode("utf-8", "replace").split("\n")).strip("; ")
    if r.returncode or said:
        said = said or "exit status %d" % r.returncode
        return None, said if said.startswith(args[0]) else "%s: %s" % (args[0], said)
    return r.stdout, ""


def read_list(path):
    """Entries of an imports list, and problems with its format."""
    entries, problems = [], []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            m = re.fullmatch(r"([^!\s]+)!([^!\s]+)", line)
            if not m:
                problems.append("line %d is not dll!function: %r" % (n, line))
            elif m.group(1) != m.group(1).lower():
                problems.append("line %d: dll name not in lower case: %r" % (n, line))
            entries.append(line)
    if entries != sorted(entries):
        problems.append("entries are not sorted")
    if len(set(entries)) != len(entries):
        problems.append("duplicate entries")
    return entries, problems


ICON_LISTED = "--icon --index=%d --width=%d --height=%d --bit-depth=%d --palette-size=%d"


def check_icons(rep, path, res):
    """The icon group as wrestool puts it together into an .ico file and
    icotool lists it: both warn when a header, a size or an id disagrees.
    Then what they do not read: the group's own directory, by which Windows
    picks the image to show, and each image's mask."""
    ico, problem = run_tool(["wrestool", "-x", "--type=%d" % RT_GROUP_ICON, "--name=%d" % ICON_GROUP_ID,
                             "--language=%d" % LANG_JA_JP, path])
    listed, problem = run_tool(["icotool", "-l", "-"], ico) if ico else (None, problem or "no icon group")
    problems = [problem] if problem else []
    want = [ICON_LISTED % (i, size, size, bpp, 16 if bpp == 4 else 256 if bpp == 8 else 0)
            for i, (size, bpp) in enumerate(ICON_LAYOUT, 1)]
    if listed is not None:
        got = listed.decode().splitlines()
        problems += ["icotool lists %s, want %s" % (g and repr(g) or "no more", w and repr(w) or "no more")
                     for g, w in itertools.zip_longest(got, want) if g != w]
    group = res.get((RT_GROUP_ICON, ICON_GROUP_ID, LANG_JA_JP), b"")
    entries = [struct.unpack_from("<BBBxHHIH", group, at) for at in range(6, len(group) - 13, 14)]
    dir_want = [(size, size, 16 if bpp == 4 else 0, 1, bpp) for size, bpp in ICON_LAYOUT]
    problems += ["the group's directory: entry %d is %s, want %s (width, height, colours, planes, bpp)"
                 % (i, e and e[:5], w) for i, (e, w) in enumerate(itertools.zip_longest(entries, dir_want), 1)
                 if not e or e[:5] != w]
    if not problems:  # each image is what the group says it is, so its mask can be read
        for entry, (size, bpp) in zip(entries, ICON_LAYOUT):
            image = res.get((RT_ICON, entry[6], LANG_JA_JP))
            bad = "not in language %d" % LANG_JA_JP if image is None else mask_problem(image, size, bpp)
            problems += ["RT_ICON %d: %s" % (entry[6], bad)] if bad else []
    rep.check("icon", not problems, "; ".join(problems) or
              "%d images, 16/32/48 px at 4, 8 and 32 bpp, as icotool lists them and the group's "
              "directory says; each mask fits its pixels" % len(entries))


def mask_problem(image, size, bpp):
    """What is wrong with the AND mask of an icon image (a DIB whose header
    icotool has read), or None.

    Windows draws an icon by ANDing the mask onto the screen and XORing the
    colour bits over it, so a masked pixel must be black in the colour bits
    or it tints the background. With an alpha channel, fully transparent
    and fully opaque pixels must agree with the mask. Empty images and ones
    without any transparency are wrong for this artwork as well.
    """
    stride, mask_stride = ((size * bpp + 31) // 32) * 4, ((size + 31) // 32) * 4
    colours = 40 + (4 << bpp if bpp <= 8 else 0)
    pal, bits, mask = image[40:colours], image[colours:colours + stride * size], image[colours + stride * size:]
    masked = 0
    for y in range(size):
        for x in range(size):
            m = (mask[y * mask_stride + x // 8] >> (7 - x % 8)) & 1
            masked += m
            if bpp == 32:
                alpha = bits[y * stride + 4 * x + 3]
                if m != (alpha == 0) and alpha in (0, 255):
                    return "pixel (%d, %d) has alpha %d but mask bit %d" % (x, size - 1 - y, alpha, m)
            elif m:
                if bpp == 8:
                    index = bits[y * stride + x]
                else:
                    index = (bits[y * stride + x // 2] >> (4 if x % 2 == 0 else 0)) & 15
                if pal[4 * index:4 * index + 3] != b"\0\0\0":
                    return "masked pixel (%d, %d) is not black" % (x, size - 1 - y)
    if masked == 0:
        return "no transparent pixel"
    if masked == size * size:
        return "every pixel transparent"
    return None


def check_headers(rep, pe):
    fh, oh = pe.FILE_HEADER, pe.OPTIONAL_HEADER
    rep.check("machine", fh.Machine == 0x14C, "0x%x (want 0x14c, i386)" % fh.Machine)
    rep.check("magic", oh.Magic == 0x10B, "0x%x (want 0x10b, PE32)" % oh.Magic)
    rep.check("subsystem", oh.Subsystem == 2, "%d (want 2, Windows GUI)" % oh.Subsystem)
    subsys = (oh.MajorSubsystemVersion, oh.MinorSubsystemVersion)
    rep.check("subsystem version", subsys == (6, 0), "%d.%d (want 6.0)" % subsys)
    os_version = (oh.MajorOperatingSystemVersion, oh.MinorOperatingSystemVersion)
    rep.check("OS version", os_version == (6, 0), "%d.%d (want 6.0)" % os_version)
    missing = [name for bit, name in ((0x40, "DYNAMIC_BASE"), (0x100, "NX_COMPAT"))
               if not oh.DllCharacteristics & bit]
    rep.check("DllCharacteristics", not missing, "0x%04x%s" % (
        oh.DllCharacteristics, ", lacks " + " and ".join(missing) if missing else ""))


def check_imports(rep, pe, imports_path):
    try:
        found = imports(pe)
    except (pefile.PEFormatError, struct.error, ValueError) as e:
        rep.check("imports", False, "cannot read the import tables: %s" % e)
        return
    try:
        listed, problems = read_list(imports_path)
    except (OSError, UnicodeDecodeError) as e:
        listed, problems = [], ["cannot read the list: %s" % e]
    extra = sorted(set(found) - set(listed))
    gone = sorted(set(listed) - set(found))
    problems += ["not in the list: " + ", ".join(extra)] if extra else []
    problems += ["listed but not imported: " + ", ".join(gone)] if gone else []
    rep.check("imports", not problems, "; ".join(problems) or "%d functions, as listed in %s"
              % (len(found), os.path.basename(imports_path)))
    dlls = sorted({e.split("!")[0] for e in found + listed})
    bad = [d for d in dlls if d not in ALLOWED_DLLS]
    rep.check("import DLLs", not bad,
              ("not allowed: " + ", ".join(bad)) if bad else ", ".join(dlls))


def check_manifest(rep, res, manifest_path):
    name = os.path.basename(manifest_path)
    try:
        want = Path(manifest_path).read_bytes()
    except OSError as e:
        rep.check("manifest", False, "cannot read %s: %s" % (manifest_path, e))
        return
    got = res.get((RT_MANIFEST, 1, LANG_EN_US))
    if got is None:
        rep.check("manifest", False, "no RT_MANIFEST 1 in language %d" % LANG_EN_US)
    elif got == want:
        rep.check("manifest", True, "%d bytes, equal to %s" % (len(got), name))
    else:
        n = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b),
                 min(len(got), len(want)))
        rep.check("manifest", False, "%d bytes, differs from %s (%d bytes) from byte %d on"
                  % (len(got), name, len(want), n))


def check_resource_set(rep, res):
    want = {(RT_MANIFEST, 1, LANG_EN_US), (RT_GROUP_ICON, ICON_GROUP_ID, LANG_JA_JP),
            (RT_VERSION, 1, LANG_JA_JP)}
    want |= {(RT_ICON, i, LANG_JA_JP) for i in range(1, len(ICON_LAYOUT) + 1)}
    extra = sorted(set(res) - want, key=str)
    rep.check("resource set", not extra,
              ("unexpected: " + ", ".join("type %s id %s lang %s" % k for k in extra)) if extra
              else "%d resources: manifest, icon group, icons, version" % len(res))


def project_version():
    """The x.y.z of project(... VERSION x.y.z) in CMakeLists.txt."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        m = re.search(r"^project\(\s*TAVOSweeper\s+VERSION\s+(\d+)\.(\d+)\.(\d+)\b", f.read(), re.M)
    if not m:
        raise ValueError("CMakeLists.txt sets no project(TAVOSweeper VERSION x.y.z)")
    return tuple(int(n) for n in m.groups())


def dialog_title():
    """The title of the tool's dialogs, as its sources define it."""
    found = set()
    for folder, dirs, files in os.walk(ROOT):
        dirs[:] = [d for d in dirs if d not in ("build", "tests", "bench", ".git")]
        for name in files:
            if name.endswith((".h", ".cpp")):
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    found |= set(re.findall(r'#define\s+TAVO_DIALOG_TITLE\s+"([^"\\]*)"', f.read()))
    if len(found) != 1:
        raise ValueError("the sources define TAVO_DIALOG_TITLE %d times" % len(found))
    return found.pop()


def version_strings(pe):
    """({table key: {name: text}}, translation text) of the version resource."""
    tables, translation = {}, None
    for info in getattr(pe, "FileInfo", [[]])[0]:
        for table in getattr(info, "StringTable", []):
            tables[table.LangID.decode()] = {k.decode(): v.decode("utf-8")
                                             for k, v in table.entries.items()}
        for var in getattr(info, "Var", []):
            translation = var.entry.get(b"Translation", translation)
    return tables, translation


def check_version(rep, pe, res):
    if (RT_VERSION, 1, LANG_JA_JP) not in res or not hasattr(pe, "VS_FIXEDFILEINFO"):
        rep.check("version resource", False, "no RT_VERSION 1 in language %d" % LANG_JA_JP)
        return
    try:
        version, title = project_version(), dialog_title()
    except (OSError, ValueError) as e:
        rep.check("version resource", False, "cannot tell what it should hold: %s" % e)
        return
    text = "%d.%d.%d" % version
    want = {"FileDescription": title, "FileVersion": text, "ProductVersion": text,
            "ProductName": "TAVOSweeper", "InternalName": "TAVOSweeper",
            "OriginalFilename": "TAVOSweeper.exe"}
    tables, translation = version_strings(pe)
    got = tables.get(VERSION_TABLE, {})
    problems = [] if list(tables) == [VERSION_TABLE] else [
        "string tables %s, want only %s" % (sorted(tables), VERSION_TABLE)]
    problems += ["%s is %r, want %r" % (k, got.get(k), want.get(k))
                 for k in sorted(set(want) | set(got)) if got.get(k) != want.get(k)]
    if translation != VERSION_TRANSLATION:
        problems.append("translation %r, want %r" % (translation, VERSION_TRANSLATION))
    rep.check("version strings", not problems, "; ".join(problems) or
              ", ".join("%s=%s" % (k, got[k]) for k in sorted(got)))
    fixed = pe.VS_FIXEDFILEINFO[0]
    want_ms, want_ls = (version[0] << 16) | version[1], version[2] << 16
    dotted = lambda ms, ls: "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    file_v = dotted(fixed.FileVersionMS, fixed.FileVersionLS)
    product_v = dotted(fixed.ProductVersionMS, fixed.ProductVersionLS)
    want_v = dotted(want_ms, want_ls)
    rep.check("version numbers", file_v == product_v == want_v and fixed.FileType == 1,
              "file %s, product %s, type %d (want %s and type 1, an application)"
              % (file_v, product_v, fixed.FileType, want_v))


def check_timestamps(rep, pe, resource_stamps):
    nonzero = []
    stamp = pe.FILE_HEADER.TimeDateStamp
    if stamp:
        nonzero.append("COFF header 0x%08x (%s UTC)" % (
            stamp, time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(stamp))))
    if any(resource_stamps):
        nonzero.append("resource directory")
    if any(d.struct.TimeDateStamp for d in getattr(pe, "DIRECTORY_ENTRY_DEBUG", [])):
        nonzero.append("debug directory")
    rep.check("timestamps", not nonzero, ("nonzero: " + "; ".join(nonzero)) if nonzero else "all zero")


def check_all(path, imports_path, manifest_path):
    rep = Report()
    try:
        pe = load_pe(Path(path).read_bytes())
    except PEError as e:
        rep.check("PE headers", False, str(e))
        return rep
    warnings = pe.get_warnings()
    rep.check("pefile warnings", not warnings, "; ".join(warnings) or "none")
    check_headers(rep, pe)
    check_imports(rep, pe, imports_path)
    try:
        res, stamps = resources(pe)
    except (PEError, pefile.PEFormatError) as e:
        rep.check("resources", False, "cannot read the resource tree: %s" % e)
        res, stamps = None, []
    if res is not None:
        check_manifest(rep, res, manifest_path)
        check_resource_set(rep, res)
        check_version(rep, pe, res)
        check_icons(rep, path, res)
    check_timestamps(rep, pe, stamps)
    return rep


def same(a, b):
    da, db = Path(a).read_bytes(), Path(b).read_bytes()
    if da == db:
        print("PASS same: %s and %s are identical (%d bytes)" % (a, b, len(da)))
        return 0
    n = next((i for i, (x, y) in enumerate(zip(da, db)) if x != y), min(len(da), len(db)))
    try:
        where = region(load_pe(da), n)
    except PEError:
        where = "not a readable PE"
    print("FAIL same: first difference at offset 0x%x (%s); sizes %d and %d"
          % (n, where, len(da), len(db)))
    return 1


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--same", action="store_true", help="compare two builds byte for byte")
    ap.add_argument("--list-imports", action="store_true", help="print the imports in list format")
    ap.add_argument("--imports", default=DEFAULT_IMPORTS, help="expected imports list")
    ap.add_argument("--manifest", default=DEFAULT_MANIFEST, help="expected manifest")
    ap.add_argument("exe", nargs="+")
    args = ap.parse_args(argv[1:])
    if args.same:
        if len(args.exe) != 2:
            ap.error("--same takes two files")
        return same(*args.exe)
    if len(args.exe) != 1:
        ap.error("give one exe")
    try:
        if args.list_imports:
            entries = imports(load_pe(Path(args.exe[0]).read_bytes()))
            sys.stdout.write(LIST_HEADER + LIST_UNREVIEWED + "".join(e + "\n" for e in entries))
            return 0
        rep = check_all(args.exe[0], args.imports, args.manifest)
    except (OSError, PEError, pefile.PEFormatError, struct.error, ValueError) as e:
        sys.stderr.write("check_exe.py: %s: %s\n" % (args.exe[0], e))
        return 2
    print("%s: %d check(s) failed" % (args.exe[0], rep.failed) if rep.failed
          else "%s: all checks passed" % args.exe[0])
    return 1 if rep.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
