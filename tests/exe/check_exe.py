#!/usr/bin/python3
"""Checks on the shipped 32-bit TAVOSweeper.exe: check_exe.py EXE

One PASS/FAIL line per check; exit 1 if any fails. The PE headers, imports
and version resource are read with pefile (python3-pefile), the resources
listed and taken out by wrestool and the icon listed by icotool (icoutils).
"""

import itertools
import operator
import os
import re
import struct
import subprocess
import sys
from pathlib import Path

try:
    import pefile
except ImportError:
    # python3-pefile installs for Debian's own interpreter; a pyenv one may come first on PATH.
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "advapi32.dll", "shell32.dll", "shlwapi.dll", "ole32.dll", "msvcrt.dll"}
# (field, wanted value): i386 PE32, Windows GUI, for Windows 6.0 (Vista) on,
# relocatable and not executing its data.
HEADERS = [("FILE_HEADER.Machine", 0x14C), ("OPTIONAL_HEADER.Magic", 0x10B), ("OPTIONAL_HEADER.Subsystem", 2),
           ("OPTIONAL_HEADER.MajorSubsystemVersion", 6), ("OPTIONAL_HEADER.MinorSubsystemVersion", 0),
           ("OPTIONAL_HEADER.MajorOperatingSystemVersion", 6), ("OPTIONAL_HEADER.MinorOperatingSystemVersion", 0),
           ("OPTIONAL_HEADER.IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE", True),
           ("OPTIONAL_HEADER.IMAGE_DLLCHARACTERISTICS_NX_COMPAT", True)]
# What wrestool -l lists: the manifest (type 24) in US English, the icon
# group 101 (type 14), its nine images (type 3) and the version (type 16) in Japanese.
RESOURCES = {"--type=24 --name=1 --language=1033", "--type=14 --name=101 --language=1041",
             "--type=16 --name=1 --language=1041"} | {"--type=3 --name=%d --language=1041" % i for i in range(1, 10)}
# (width, bits per pixel) of the icon images, in the group's order.
ICON_LAYOUT = [(size, bpp) for bpp in (4, 8, 32) for size in (16, 32, 48)]


class Report:
    def __init__(self):
        self.passed = self.failed = 0

    def check(self, name, ok, detail):
        self.passed, self.failed = self.passed + bool(ok), self.failed + (not ok)
        print("%s %s: %s" % ("PASS" if ok else "FAIL", name, detail))


def tool(*args, data=None):
    """stdout of a command; icoutils warn about a bad file on stderr and still exit 0, so any word there fails."""
    r = subprocess.run(args, input=data, capture_output=True, env=dict(os.environ, LC_ALL="C"))
    said = "; ".join(r.stderr.decode("utf-8", "replace").split("\n")).strip("; ")
    if r.returncode or said:
        raise RuntimeError(said if said.startswith(args[0]) else "%s: %s" % (args[0], said or r.returncode))
    return r.stdout


def named(what, items):
    return ["%s: %s" % (what, ", ".join(sorted(items)))] if items else []


def check_headers(pe, path):
    got = [(field, operator.attrgetter(field)(pe), want) for field, want in HEADERS]
    return (["%s is %r, want %r" % g for g in got if g[1] != g[2]] + ["pefile warns: %s" % w for w in pe.get_warnings()],
            "i386 PE32, Windows GUI 6.0, DYNAMIC_BASE and NX_COMPAT, no pefile warnings")


def hidden_delay_descriptors(pe):
    """Delay-load descriptors that the delay-import directory does not list: GNU ld leaves it empty for
    delay libraries made by dlltool, whose loader helper still uses them. Any descriptor that names a
    DLL (attributes 1, then the RVA of a "*.dll" string) is one."""
    data, found = pe.__data__, []
    listed = {d.struct.get_file_offset() for d in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])}
    for name in re.finditer(rb"[A-Za-z0-9_.-]+\.dll\0", data, re.I):
        if pe.get_rva_from_offset(name.start()) is None:
            continue
        needle = re.escape(struct.pack("<II", 1, pe.get_rva_from_offset(name.start())))
        for at in (m.start() for m in re.finditer(needle, data)):
            if at % 4 == 0 and at not in listed and pe.get_rva_from_offset(at) is not None:
                found += pe.parse_delay_import_directory(pe.get_rva_from_offset(at), 32)[:1]
                listed.add(at)
    return found


def check_imports(pe, path):
    descriptors = (getattr(pe, "DIRECTORY_ENTRY_IMPORT", []) + getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])
                   + hidden_delay_descriptors(pe))
    found = {"%s!%s" % (d.dll.decode().lower(), i.name.decode() if i.name else "#%d" % i.ordinal)
             for d in descriptors for i in d.imports}
    lines = Path(HERE, "imports-x86.txt").read_text(encoding="utf-8").splitlines()
    listed = [line for line in lines if line.strip() and not line.startswith("#")]
    return (named("not in imports-x86.txt", found - set(listed)) + named("listed, not imported", set(listed) - found)
            + ([] if listed == sorted(set(listed)) else ["imports-x86.txt is not sorted and unique"])
            + named("not a Windows system DLL", {e.split("!")[0] for e in found | set(listed)} - SYSTEM_DLLS),
            "%d functions, as imports-x86.txt lists them, all of Windows system DLLs" % len(found))


def check_resources(pe, path):
    listed = {line.split(" [")[0] for line in tool("wrestool", "-l", path).decode().splitlines()}
    manifest = tool("wrestool", "-x", "--raw", "--type=24", "--name=1", "--language=1033", path)
    r = subprocess.run(["cmp", "-", os.path.join(ROOT, "res", "tavo.manifest")], input=manifest, capture_output=True)
    return (named("unexpected", listed - RESOURCES) + named("missing", RESOURCES - listed)
            + (["manifest: " + (r.stdout + r.stderr).decode().strip()] if r.returncode else []),
            "manifest, icon group, 9 icons, version; the manifest is res/tavo.manifest")


def check_icon(pe, path):
    """The icon group as wrestool puts it together into an .ico file and icotool lists it (both warn when a
    header, a size or an id disagrees); then what they do not read: the group's own directory, by which
    Windows picks the image to show, and each image's mask."""
    ico = tool("wrestool", "-x", "--type=14", "--name=101", "--language=1041", path)
    listed = tool("icotool", "-l", "-", data=ico).decode().splitlines()
    want = ["--icon --index=%d --width=%d --height=%d --bit-depth=%d --palette-size=%d"
            % (i, size, size, bpp, {4: 16, 8: 256, 32: 0}[bpp]) for i, (size, bpp) in enumerate(ICON_LAYOUT, 1)]
    problems = ["icotool lists %r, want %r" % lw for lw in itertools.zip_longest(listed, want) if lw[0] != lw[1]]
    # wrestool copies the group's entries into the .ico's directory.
    entries = [struct.unpack_from("<4B2H2I", ico, at) for at in range(6, 6 + 16 * ico[4], 16)]
    for i, (e, (size, bpp)) in enumerate(itertools.zip_longest(entries, ICON_LAYOUT), 1):
        if (e or ())[:6] != (size, size, 16 if bpp == 4 else 0, 0, 1, bpp):
            problems.append("group entry %d is %s, want (%d, %d, %d, 0, 1, %d) (width, height, colours, "
                            "reserved, planes, bpp)" % (i, e and e[:6], size, size, 16 if bpp == 4 else 0, bpp))
        elif not problems:  # each image is what the group says it is, so its mask can be read
            problems += ["image %d: %s" % (i, p) for p in [mask_problem(ico[e[7]:e[7] + e[6]], size, bpp)] if p]
    return problems, "9 images, 16/32/48 px at 4, 8 and 32 bpp, as icotool lists them and the group says; masks fit"


def mask_problem(image, size, bpp):
    """What is wrong with the AND mask of an icon image (a DIB whose header icotool has read), or None.

    Windows ANDs the mask onto the screen and XORs the colour bits over it, so a masked pixel must be
    black in the colour bits or it tints the background. With an alpha channel, fully transparent and
    fully opaque pixels must agree with the mask. Empty images and ones without any transparency are
    wrong for this artwork as well."""
    stride, mask_stride = ((size * bpp + 31) // 32) * 4, ((size + 31) // 32) * 4
    colours = 40 + (4 << bpp if bpp <= 8 else 0)
    pal, bits, mask = image[40:colours], image[colours:colours + stride * size], image[colours + stride * size:]
    masked = 0
    for y, x in itertools.product(range(size), range(size)):
        m = (mask[y * mask_stride + x // 8] >> (7 - x % 8)) & 1
        masked += m
        if bpp == 32:
            alpha = bits[y * stride + 4 * x + 3]
            if m != (alpha == 0) and alpha in (0, 255):
                return "pixel (%d, %d) has alpha %d but mask bit %d" % (x, size - 1 - y, alpha, m)
        elif m:
            index = bits[y * stride + x] if bpp == 8 else (bits[y * stride + x // 2] >> (4 - 4 * (x % 2))) & 15
            if pal[4 * index:4 * index + 3] != b"\0\0\0":
                return "masked pixel (%d, %d) is not black" % (x, size - 1 - y)
    return {0: "no transparent pixel", size * size: "every pixel transparent"}.get(masked)


def check_version(pe, path):
    """The Japanese version resource holds the project's version and, as description, the dialogs' title."""
    cmake = Path(ROOT, "CMakeLists.txt").read_text(encoding="utf-8")
    version = re.search(r"^project\(\s*TAVOSweeper\s+VERSION\s+(\d+)\.(\d+)\.(\d+)\b", cmake, re.M).groups()
    title = re.search(r'#define\s+TAVO_DIALOG_TITLE\s+"([^"]*)"', Path(ROOT, "ui", "texts.h").read_text("utf-8"))
    text = ".".join(version)
    want = {"041104B0": {"FileDescription": title.group(1), "FileVersion": text, "ProductVersion": text,
                         "ProductName": "TAVOSweeper", "InternalName": "TAVOSweeper",
                         "OriginalFilename": "TAVOSweeper.exe"}}
    got = {t.LangID.decode(): {k.decode(): v.decode() for k, v in t.entries.items()}
           for info in pe.FileInfo[0] for t in getattr(info, "StringTable", [])}
    problems = ["%s %s is %r, want %r" % (t, k, got.get(t, {}).get(k), want.get(t, {}).get(k))
                for t in set(want) | set(got) for k in sorted(set(want.get(t, {})) | set(got.get(t, {})))
                if got.get(t, {}).get(k) != want.get(t, {}).get(k)]
    translation = [v.entry.get(b"Translation") for info in pe.FileInfo[0] for v in getattr(info, "Var", [])]
    problems += [] if translation == ["0x0411 0x04b0"] else ["translation %s, want 0x0411 0x04b0" % translation]
    f, (major, minor, patch) = pe.VS_FIXEDFILEINFO[0], map(int, version)
    fixed = (f.FileVersionMS, f.FileVersionLS, f.ProductVersionMS, f.ProductVersionLS, f.FileType)
    want_fixed = ((major << 16) | minor, patch << 16) * 2 + (1,)
    problems += [] if fixed == want_fixed else ["fixed info %s, want %s (file and product version, type "
                                                "1, an application)" % (fixed, want_fixed)]
    return problems, "%s, %s; file and product version %s.0" % (title.group(1), text, text)


def check_timestamps(pe, path):
    root = pe.DIRECTORY_ENTRY_RESOURCE
    resource_dirs = [root] + [t.directory for t in root.entries] + [
        n.directory for t in root.entries for n in t.directory.entries]
    stamps = {"COFF header": pe.FILE_HEADER.TimeDateStamp,
              "resource directory": any(d.struct.TimeDateStamp for d in resource_dirs),
              "debug directory": any(d.struct.TimeDateStamp for d in getattr(pe, "DIRECTORY_ENTRY_DEBUG", []))}
    return named("nonzero", [k for k, v in stamps.items() if v]), "all zero"


def main(argv):
    path = argv[1]
    pe = pefile.PE(path)
    rep = Report()
    for check in (check_headers, check_imports, check_resources, check_icon, check_version, check_timestamps):
        try:
            problems, summary = check(pe, path)
        except Exception as e:  # a file the check cannot read fails it
            problems = ["%s: %s" % (type(e).__name__, e)]
        rep.check(check.__name__[6:], not problems, "; ".join(problems) or summary)
    print("%s: %s" % (path, "%d check(s) failed" % rep.failed if rep.failed else "all checks passed"))
    return 1 if rep.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
