"""Getting a Wine session ready: the Japanese locale, which Wine loader runs
what, the environment of every Wine process, the template prefix each
scenario copies, where the copies go, and Windows paths inside a prefix.

prepare_session() does all of it, in order, for the scenario runner, the
demo and the benchmarks.
"""

import contextlib
import fcntl
import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

try:
    import pefile
except ImportError:
    # python3-pefile installs for Debian's own interpreter; another python3
    # (a pyenv one, say) may come first on PATH. pefile is pure Python.
    sys.path.append("/usr/lib/python3/dist-packages")
    import pefile

from common import DEFAULT_RELAY_INCLUDE, REPO_ROOT, HarnessError, SetupError, run_cmd
from regfile import write_reg_file
from standin import STANDIN_DLL, fileop_registration, fileop_views

TEMPLATE_STAMP = ".tavo-template.json"
TEMPLATE_FORMAT = 3

# No Mono/Gecko install prompts (the packages are absent) and no menu entries
# written to the Unix desktop.
WINEDLLOVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d"


# Which Wine runs what
#
# Debian installs the 64-bit loader as /usr/lib/wine/wine64 and, with
# wine32:i386, the 32-bit one as /usr/lib/wine/wine; /usr/bin/wine prefers
# the 32-bit one whenever it is there. So every command names its loader:
# in a 64-bit prefix the tools (wineboot, reg, rundll32) must be the 64-bit
# ones, or reg.exe would plant HKLM\SOFTWARE\X in the 32-bit view; the exe
# runs on the loader of its own PE machine, which makes a PE32 exe a WOW64
# process there.

WINE32_LOADER = "/usr/lib/wine/wine"
WINE64_LOADER = "/usr/lib/wine/wine64"
ARCHES = ("win64", "win32")
PE_I386, PE_AMD64 = 0x14C, 0x8664


@dataclass
class WineSetup:
    arch: str          # the prefix: "win64" (64-bit Windows) or "win32" (32-bit Windows)
    tool: str          # loader for wineboot, reg, rundll32
    exe: str           # loader for the exe under test
    template: str      # default template prefix folder for this setup


def pe_headers(path):
    try:
        with pefile.PE(path, fast_load=True) as pe:
            return pe.FILE_HEADER, pe.OPTIONAL_HEADER
    except pefile.PEFormatError as e:
        raise SetupError(f"{path} is not a PE file: {e.value}") from None


def pe_image(path):
    """(first, end) addresses of the image at its preferred base, where Wine loads the exe: the
    calls it makes itself return there."""
    opt = pe_headers(path)[1]
    return opt.ImageBase, opt.ImageBase + opt.SizeOfImage


def wine_setup(arch, exe_machine, have=os.access):
    """The WineSetup for a prefix of arch running an exe of exe_machine.

    have(path, mode) tells whether a loader is there (replaceable in tests)."""
    if arch not in ARCHES:
        raise SetupError(f"unknown prefix arch {arch!r} (one of {ARCHES})")
    has32, has64 = have(WINE32_LOADER, os.X_OK), have(WINE64_LOADER, os.X_OK)
    if exe_machine not in (PE_I386, PE_AMD64):
        raise SetupError(f"the exe is for machine 0x{exe_machine:x}, neither i386 nor x86-64")
    if exe_machine == PE_I386 and not has32:
        raise SetupError("the 32-bit Wine loader (wine32:i386) is not here: run inside scripts/wine-root.sh run")
    if arch == "win32":
        if exe_machine != PE_I386:
            raise SetupError("a 32-bit prefix runs only 32-bit (PE32) exes")
        tool, template = WINE32_LOADER, "wine-template-win32"
    elif not has64:
        raise SetupError("the 64-bit Wine loader (wine64) is not installed")
    else:
        # A 64-bit prefix made without the 32-bit loader has an empty syswow64
        # (32-bit processes then fail with c0000135): it gets a folder of its own.
        tool, template = WINE64_LOADER, "wine-template-wow64" if has32 else "wine-template-win64"
    return WineSetup(arch, tool, WINE32_LOADER if exe_machine == PE_I386 else WINE64_LOADER,
                     os.path.join(REPO_ROOT, "build", template))

def wine_env(prefix, display=None, debug="-all", extra=None, arch="win64"):
    env = {k: v for k, v in os.environ.items()
           if not (k.startswith("LC_") or k in ("LANGUAGE", "WINEDEBUG", "WINEDLLOVERRIDES", "WINESERVER",
                                                 "WINELOADER", "DISPLAY", "WINEPREFIX"))}
    return {**env, "WINEPREFIX": prefix, "WINEARCH": arch, "WINEDEBUG": debug, "WINEDLLOVERRIDES": WINEDLLOVERRIDES,
            "LANG": "ja_JP.UTF-8", "TZ": "JST-9", **({"DISPLAY": display} if display else {}), **(extra or {})}


def wineserver_kill(prefix, timeout=15):
    """Kill every Wine process of this prefix (and only of it), then wait for its server to go."""
    for flag in ("-k", "-w"):
        with contextlib.suppress(HarnessError):
            run_cmd(["wineserver", flag], env=wine_env(prefix), timeout=timeout, check=False)


def ensure_template(setup, path=None, *, timeout=600, log=lambda _: None):
    """Return the template prefix path for setup, building it when missing or when anything its
    stamp records differs: the stamp's format, the arch, the Wine version, the tool loader, the
    traced functions (RelayInclude) or the stand-in's registration.

    Built in a sibling temp folder and renamed in place, so a killed build never
    leaves a half-made template that later runs would trust."""
    # $TAVO_WINE_TEMPLATES moves the folder the templates are kept in; each
    # setup keeps its own, so runs of different setups never rebuild each other's.
    folder = os.environ.get("TAVO_WINE_TEMPLATES")
    path = os.path.abspath(path or (os.path.join(folder, os.path.basename(setup.template)) if folder
                                    else setup.template))
    parent = os.path.dirname(path)
    os.makedirs(parent, exist_ok=True)
    want = {"format": TEMPLATE_FORMAT, "arch": setup.arch, "wine": run_cmd([setup.tool, "--version"], timeout=30).stdout.decode().strip(),
            "tool": setup.tool, "relay_include": ";".join(DEFAULT_RELAY_INCLUDE),
            "fileop": fileop_registration(setup.arch)}
    with open(path + ".lock", "w") as lockf:
        # Another run may be building it: wait for that build, but not forever.
        for _ in range(2 * (timeout + 120)):
            with contextlib.suppress(BlockingIOError):
                fcntl.flock(lockf, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            time.sleep(0.5)
        else:
            raise SetupError(f"template {path} stays locked by another run")
        with contextlib.suppress(OSError, ValueError):
            if json.loads(Path(path, TEMPLATE_STAMP).read_text("utf-8")) == want and Path(path, "drive_c").is_dir():
                return path
        log(f"building {setup.arch} Wine template prefix {path} (takes ~20 s natively, minutes emulated)")
        # Wine's first start in a new prefix has failed once in a while (wineboot exiting 53, "could
        # not load kernel32.dll"), then worked in the next one: a template gets a second try.
        for attempt in (1, 2):
            tmp = tempfile.mkdtemp(prefix=".wine-template-", dir=parent)
            try:
                _build_template(tmp, setup, want, timeout)
                shutil.rmtree(path, ignore_errors=True)
                os.rename(tmp, path)
                tmp = None
                break
            except SetupError as e:
                if attempt == 2:
                    raise
                log(f"{e}; building the template again")
            finally:
                if tmp:
                    wineserver_kill(tmp)
                    shutil.rmtree(tmp, ignore_errors=True)
    return path


def _build_template(tmp, setup, want, timeout):
    """wineboot, the relay's functions and the stand-in's registration in the new prefix tmp."""
    env = wine_env(tmp, arch=setup.arch)
    try:
        run_cmd([setup.tool, "wineboot", "-i"], env=env, timeout=timeout, what="wineboot -i")
        run_cmd([setup.tool, "reg", "add", r"HKCU\Software\Wine\Debug", "/v", "RelayInclude", "/t", "REG_SZ",
                 "/d", want["relay_include"], "/f"], env=env, timeout=60, what="reg add RelayInclude")
        # The stand-in serves CLSID_FileOperation in every view; each
        # scenario copies the current build to where this points.
        write_reg_file(os.path.join(tmp, "drive_c", "fileop.reg"), want["fileop"])
        run_cmd([setup.tool, "reg", "import", r"C:\fileop.reg"], env=env, timeout=60, what="reg import fileop.reg")
        os.remove(os.path.join(tmp, "drive_c", "fileop.reg"))
        # The registry reaches system.reg/user.reg only when the server exits.
        run_cmd(["wineserver", "-w"], env=env, timeout=120, what="wineserver -w")
    except HarnessError as e:
        raise SetupError(f"template build failed: {e}") from e
    if want["relay_include"] not in Path(tmp, "user.reg").read_text("utf-8", "replace"):
        raise SetupError("template build failed: RelayInclude not saved in user.reg")
    if Path(tmp, "system.reg").read_text("utf-8", "replace").count(STANDIN_DLL) != len(fileop_views(setup.arch)):
        raise SetupError("template build failed: the IFileOperation stand-in is not registered "
                         "in every view of system.reg")
    Path(tmp, TEMPLATE_STAMP).write_text(json.dumps(want), encoding="utf-8")


def default_workdir():
    """Throwaway prefixes go to tmpfs when there is room: copying ~700 MB is then cheap."""
    env = os.environ.get("TAVO_WINE_WORKDIR")
    if env:
        os.makedirs(env, exist_ok=True)
        return env
    with contextlib.suppress(OSError):
        if os.access("/dev/shm", os.W_OK) and shutil.disk_usage("/dev/shm").free > 3 * 1024 ** 3:
            return "/dev/shm"
    return tempfile.gettempdir()


def unix_path(prefix, winpath, user=None):
    """Unix path of a C:\\ path in prefix. Existing components are found without
    regard to case, as Wine does ('C:\\Users' is drive_c/users)."""
    user = user or current_user()
    winpath = winpath.replace("{user}", user)
    m = re.match(r"^([A-Za-z]):\\?(.*)$", winpath)
    if not m or m.group(1).lower() != "c":
        raise HarnessError(f"only C:\\ paths are supported: {winpath!r}")
    cur = os.path.join(prefix, "drive_c")
    for part in [p for p in m.group(2).split("\\") if p]:
        if part in (".", ".."):
            raise HarnessError(f"relative component in {winpath!r}")
        if not os.path.lexists(os.path.join(cur, part)) and os.path.isdir(cur):
            part = next((name for name in os.listdir(cur) if name.lower() == part.lower()), part)
        cur = os.path.join(cur, part)
    return cur


def current_user():
    # Wine names the profile after the Unix user.
    return pwd.getpwuid(os.getuid()).pw_name


@dataclass
class Session:
    setup: WineSetup
    template: str      # the template prefix, built
    workdir: str       # where the throwaway copies go


def prepare_session(arch, exe, *, tools=("wineserver", "Xvfb", "openbox", "xdotool", "xprop"),
                    template=None, workdir=None, log=lambda _: None):
    """Everything a run of exe in a prefix of arch needs, checked or made: the tools, the
    locale, the loaders, the template prefix and the folder for the copies."""
    # The Debian packages and the locale scripts/setup.sh installs, on the host and in the Wine root:
    # LANG=ja_JP.UTF-8 gives Wine code page 932 only where that locale exists.
    missing = [n for n in tools if shutil.which(n) is None]
    if missing:
        raise SetupError("missing programs: " + ", ".join(missing))
    out = subprocess.run(["locale", "-a"], capture_output=True, timeout=30).stdout.decode("ascii", "replace")
    if not any(line.strip().lower() in ("ja_jp.utf8", "ja_jp.utf-8") for line in out.splitlines()):
        raise SetupError("the locale ja_JP.UTF-8 is missing: run scripts/setup.sh as root")
    setup = wine_setup(arch, pe_headers(exe)[0].Machine)
    return Session(setup, ensure_template(setup, template, log=log), workdir or default_workdir())
