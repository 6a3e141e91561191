"""One scenario, run: a fresh copy of the template prefix, the planting, the
exe run with its dialogs answered, and every check of what it did.

A caller that measures rather than tests (the benchmarks) runs the exe
untraced (relay=False), skips reading the planting back (read_back=False)
and adds its own steps through Hooks.
"""

import contextlib
import datetime
import ntpath
import os
import shutil
import subprocess
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

from common import (DEFAULT_RELAY_INCLUDE, LOG_NAME, WINE_LASTERROR, HarnessError, as_cp932, kill_group, run_cmd,
                    tool_said)
from logcheck import compare_log
from regfile import full_key, parse_wine_registry, registry_differences, write_reg_file
import machine
import oracle
from relay import compare_calls, compare_dialogs, read_relay
from scenario import DEFAULT_EXE_AT, log_location, scenario_cwd, validate_scenario
from standin import (FILEOP_TRACE, HOLD_OPEN_EXE, STANDIN_DIR, STANDIN_DLL, check_fileop_trace,
                     fileop_registration, fileop_views, logged_deletions, parse_fileop_trace, standin_builds,
                     tree_state)
from wineprefix import TEMPLATE_STAMP, WINE32_LOADER, current_user, pe_image, unix_path, wine_env, wineserver_kill

JST = datetime.timezone(datetime.timedelta(hours=9))


@dataclass
class Result:
    name: str
    errors: list = field(default_factory=list)
    retries: list = field(default_factory=list)   # Wine tool runs that had to be repeated
    timings: dict = field(default_factory=dict)
    exit_code: int = None
    trace: object = None        # the exe's relay trace (relay.RelayTrace): the demo reports its boxes
    log: bytes = None
    work: str = None
    sim: object = None          # the simulated Windows' run of the same machine (oracle.SimRun)

    @property
    def ok(self):
        return not self.errors


@dataclass
class Hooks:
    """Steps a caller adds to a run; each is called with the runner."""
    plant: object = None        # after the scenario's own planting
    around_exe: object = None   # a context manager around each run of the exe
    after: object = None        # after the checks, when they passed


def _jst_now():
    return datetime.datetime.now(JST).replace(tzinfo=None)


class ScenarioRunner:
    """Runs one scenario in a fresh copy of the template prefix."""

    def __init__(self, scenario, exe, setup, template, xs, workdir, keep=False, artifacts=None, *,
                 relay=True, read_back=True, hooks=None):
        self.s, self.exe, self.setup, self.template, self.xs, self.workdir = scenario, exe, setup, template, xs, workdir
        self.keep, self.artifacts, self.relay, self.read_back = keep, artifacts, relay, read_back
        self.hooks, self.result = hooks or Hooks(), Result(scenario.get("name"))
        self.prefix = self.proc = self.hold_open_exe = self.tree_after = None
        self.holders, self.user = [], current_user()

    @contextlib.contextmanager
    def timed(self, label):
        t = time.monotonic()
        try:
            yield
        finally:
            self.result.timings[label] = round(time.monotonic() - t, 2)

    def env(self, debug="-all"):
        extra = {"TAVO_FILEOP_TRACE": FILEOP_TRACE}
        if self.s.get("shell_fail"):
            extra["TAVO_FILEOP_FAIL"] = ";".join(f"{m}:0x{c:08X}@{o}" for m, c, o in self.s["shell_fail"])
        return wine_env(self.prefix, self.xs.display, debug, extra, arch=self.setup.arch)

    def wine(self, *args, timeout=60, check=True, what=None):
        """A Wine tool (reg, regedit, rundll32...) on the prefix's own loader."""
        return run_cmd([self.setup.tool, *args], env=self.env(), cwd=os.path.join(self.prefix, "drive_c"),
                       timeout=timeout, check=check, what=what or "wine " + " ".join(args))

    def win(self, winpath):
        """A scenario's Windows path with "{user}" made the profile's name."""
        return winpath.replace("{user}", self.user)

    def upath(self, winpath):
        return unix_path(self.prefix, winpath, self.user)

    @property
    def exe_win(self):
        return self.win(self.s.get("exe_at", DEFAULT_EXE_AT))

    @property
    def log_win(self):
        return self.win(log_location(self.s))

    def run(self):
        r = self.result
        t0 = time.monotonic()
        try:
            errs = validate_scenario(self.s)
            if errs:
                raise HarnessError("bad scenario: " + "; ".join(errs))
            if not os.path.isfile(self.exe):
                raise HarnessError(f"exe not found: {self.exe}")
            if "machine" in self.s:
                with self.timed("sim"):
                    self.run_simulated()
            base = tempfile.mkdtemp(prefix=f"tavo-wine-{r.name}-", dir=self.workdir)
            r.work = base
            self.prefix = os.path.join(base, "prefix")
            with self.timed("copy"):
                run_cmd(["cp", "-a", self.template, self.prefix], timeout=120, what="copy template prefix")
                with contextlib.suppress(FileNotFoundError):
                    os.remove(os.path.join(self.prefix, TEMPLATE_STAMP))
            with self.timed("plant"):
                self.plant()
                if self.hooks.plant:
                    self.hooks.plant(self)
            self.hold_files_open()
            self.tree_before = self.tree()
            stuck = None
            with self.timed("run"):
                # Each run answers the same dialogs; the checks see the last
                # run's trace and whatever all runs left behind.
                try:
                    for _ in range(self.s.get("runs", 1)):
                        with self.hooks.around_exe(self) if self.hooks.around_exe else contextlib.nullcontext():
                            self.execute()
                except HarnessError as e:
                    if r.sim is None:
                        raise
                    # The run went another way than the simulated one: what it did up to there
                    # names the difference better than the box that was not answered.
                    stuck = str(e)
            self.tree_after = self.tree()
            with self.timed("check"):
                self.check()
            if stuck:
                # The exe was stopped: its exit code says nothing.
                r.errors[:] = [e for e in r.errors if not e.startswith("exit code ")] + [stuck]
            if self.hooks.after and r.ok:
                self.hooks.after(self)
        except HarnessError as e:
            r.errors.append(str(e))
        except Exception as e:  # a harness bug or odd scenario data: fail this scenario, go on
            r.errors.append(f"harness error: {type(e).__name__}: {e}")
        finally:
            with self.timed("cleanup"):
                self.cleanup()
            r.timings["total"] = round(time.monotonic() - t0, 2)
        return r

    def run_simulated(self):
        """The same machine and answers on the simulated Windows: what it did becomes what this run
        expects, and its message boxes tell which key answers each box here."""
        s = self.s
        entries, sim = oracle.scenario_run(s, self.user, self.win(scenario_cwd(s)))
        registry, folders, files, attributes, missing = machine.plantable(entries)
        self.planted_registry = registry
        self.result.sim = sim
        self.s = {**s, "registry": registry, "folders": folders, "files": files, "attributes": attributes,
                  "missing": missing, "dialogs": oracle.expected_dialogs([b for b in sim.boxes if b[0] == 1])}
        if sim.log_path is not None:
            self.s["log_at"] = ntpath.join(self.win(scenario_cwd(s)), sim.log_path)

    # -- planting
    def plant(self):
        s = self.s
        for path in s.get("missing", []):
            shutil.rmtree(self.upath(path))
        for folder in s.get("folders", []):
            os.makedirs(self.upath(folder), exist_ok=True)
        for path, content in (s.get("files") or {}).items():
            up = self.upath(path)
            os.makedirs(os.path.dirname(up), exist_ok=True)
            with open(up, "wb") as f:
                f.write(as_cp932(content))
        for path, attrs in (s.get("attributes") or {}).items():
            self.set_attributes(self.upath(path), attrs)
        exe_at = self.upath(self.exe_win)
        os.makedirs(os.path.dirname(exe_at), exist_ok=True)
        shutil.copy2(self.exe, exe_at)
        os.makedirs(self.upath(scenario_cwd(s)), exist_ok=True)
        hdir = os.path.join(self.prefix, "drive_c", "tavo-harness")
        os.makedirs(hdir, exist_ok=True)
        self.copy_standin()
        reg = dict(s.get("registry") or {})
        reg[r"HKCU\Software\Wine\Debug"] = {
            "RelayInclude": ";".join(s.get("relay_include", DEFAULT_RELAY_INCLUDE))}
        # A crash then ends the exe with its exception code instead of leaving a
        # winedbg dialog up until the exit timeout.
        reg[r"HKCU\Software\Wine\WineDbg"] = {"ShowCrashDialog": 0}
        if s.get("fileop", "standin") != "standin":
            reg.update(fileop_registration(self.setup.arch, s["fileop"]))
        write_reg_file(os.path.join(hdir, "plant.reg"), reg)
        # reg import starts the prefix's server; read_keys stops it (the registry is read from the
        # file the server saves as it exits), so the desktop comes after.
        with self.timed("reg_import"):
            self.import_planted()
        if self.read_back and self.result.sim is not None:
            # Only the keys the run deletes: what stays is compared after the run, and the exe logs every
            # value it reads, but the values of a deleted key it never reads would be seen nowhere else.
            read_back = {k: self.planted_registry[k] for k, after in
                         oracle.registry_expected(self.planted_registry, self.result.sim).items() if after is None}
            with self.timed("reg_verify"):
                errs = registry_differences(read_back, self.read_keys(list(read_back)),
                                            gone="missing after reg import")
            if errs:
                raise HarnessError("planting failed: " + errs[0])
        with self.timed("desktop"):
            self.start_wine()

    def start_wine(self, server_args=(), server_log=None):
        """Start this prefix's server (kept up: -p), services and desktop process untraced: the
        exe's run is then fast and its trace holds only its own calls. server_log takes what the
        server itself prints (with -d1, every request). A server still up (reg.exe's) is stopped first."""
        wineserver_kill(self.prefix)
        try:
            with open(server_log or os.devnull, "wb") as err:
                subprocess.run(["wineserver", "-p", *server_args], env=self.env(), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=err, timeout=30, check=True,
                               start_new_session=True)
        except (subprocess.SubprocessError, OSError) as e:
            raise HarnessError(f"wineserver -p: {e}") from e
        # rundll32 creates a window, which starts explorer /desktop.
        self.wine("rundll32.exe", "user32.dll,GetDesktopWindow", what="rundll32 (desktop start)")

    @staticmethod
    def set_attributes(up, attrs):
        """"R": read-only (Wine reads a file without write permission so); "H": hidden (Wine
        reads the DOS attributes from the user.DOSATTRIB extended attribute)."""
        if "R" in attrs:
            os.chmod(up, 0o444)
        if "H" in attrs:
            try:
                os.setxattr(up, "user.DOSATTRIB", b"0x2")
            except OSError as e:
                raise HarnessError(f"cannot mark {up} hidden: {e}") from e

    def copy_standin(self):
        """The current build of the stand-in to where the template registered it; the helper that
        holds files open beside it, of the exe's machine."""
        builds = standin_builds()
        for _, cpu in fileop_views(self.setup.arch):
            if os.path.isfile(builds[cpu]):
                dest = self.upath(rf"{STANDIN_DIR}\{cpu}\{STANDIN_DLL}")
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                shutil.copy2(builds[cpu], dest)
        cpu = "x86" if self.setup.exe == WINE32_LOADER else "x64"
        if self.s.get("fileop", "standin") == "standin" and not os.path.isfile(builds[cpu]):
            raise HarnessError(f"the IFileOperation stand-in is not built: {builds[cpu]} "
                               f"(cmake --build --preset windows-{cpu})")
        self.hold_open_exe = os.path.join(os.path.dirname(builds[cpu]), HOLD_OPEN_EXE)

    def hold_files_open(self):
        """Starts one process per hold_open path that keeps the file open (path, or (path, "shared"))."""
        for i, entry in enumerate(self.s.get("hold_open", [])):
            path, *how = (entry,) if isinstance(entry, str) else entry
            out = os.path.join(self.result.work, f"hold-{i}.txt")
            with open(out, "wb") as fout:
                proc = subprocess.Popen([self.setup.exe, self.hold_open_exe, self.win(path), *how],
                                        env=self.env(), stdin=subprocess.DEVNULL, stdout=fout,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
            self.holders.append(proc)
            deadline = time.monotonic() + 60
            while True:
                said = Path(out).read_bytes().decode("ascii", "replace").strip()
                if said:
                    break
                if proc.poll() is not None or time.monotonic() > deadline:
                    raise HarnessError(f"{HOLD_OPEN_EXE} {path}: no answer (exit {proc.poll()})")
                time.sleep(0.1)
            if said != "held":
                raise HarnessError(f"{HOLD_OPEN_EXE} {path}: {said}")

    def tree(self):
        return tree_state(os.path.join(self.prefix, "drive_c"), [self.log_win])

    def import_planted(self):
        """reg import of plant.reg; one failed run (reg.exe sometimes exits 1 unasked) is repeated."""
        r = self.wine("reg", "import", r"C:\tavo-harness\plant.reg", check=False, what="reg import plant.reg")
        if r.returncode != 0:
            said = tool_said(r)
            self.result.retries.append(f"reg import exited {r.returncode}, said {said[-200:]!r}")
            self.wine("reg", "import", r"C:\tavo-harness\plant.reg", what="reg import plant.reg (again)")

    def saved_registry(self, wanted=None):
        """HKLM as this prefix's server saved it to system.reg on its way out (parse_wine_registry):
        wineserver -k makes it save and exit (SIGINT), -w, checked, that it is gone; a server that
        does not end is an error. The server writes the file aside and renames it into place."""
        wineserver_kill(self.prefix)
        run_cmd(["wineserver", "-w"], env=self.env(), timeout=30, what="wineserver -w")
        return parse_wine_registry(Path(self.prefix, "system.reg").read_bytes(), wanted)

    def read_keys(self, keys):
        """{key: its values, or None when it does not exist} for HKLM keys; stops the server."""
        rel = {}
        for key in keys:
            root, _, rel[key] = full_key(key).lower().partition("\\")
            if root != "hkey_local_machine":
                raise HarnessError(f"only HKLM is read back: {key}")
        saved = {k.lower(): v for k, v in self.saved_registry(set(rel.values())).items()}
        return {key: saved.get(rel[key]) for key in keys}

    # -- running
    def execute(self):
        s = self.s
        r = self.result
        exit_timeout = s.get("timeout_exit", 30)
        self.shown_titles = []
        self.run_start = _jst_now()
        with open(os.path.join(r.work, "relay.txt"), "wb") as ferr, \
                open(os.path.join(r.work, "stdout.txt"), "wb") as fout:
            self.proc = subprocess.Popen([self.setup.exe, self.exe_win],
                                         env=self.env("-all,+relay" if self.relay else "-all"),
                                         cwd=self.upath(scenario_cwd(s)), stdin=subprocess.DEVNULL, stdout=fout,
                                         stderr=ferr, start_new_session=True)
        try:
            answered = set()
            for i, d in enumerate(s.get("dialogs", []), 1):
                wid = self.wait_dialog(i, d["answer"], answered, 30)
                self.shown_titles.append(self.xs.window_name(wid))
                self.xs.answer(wid, d["answer"], f"dialog {i}")
                answered.add(wid)
            try:
                r.exit_code = self.proc.wait(timeout=exit_timeout)
            except subprocess.TimeoutExpired:
                left = [self.xs.window_name(w) for w in self.xs.visible_windows(".")]
                more = f"; windows still open: {left}" if left else ""
                raise HarnessError(f"program did not exit within {exit_timeout}s after the last answer{more}")
        finally:
            self.run_end = _jst_now()
            if self.proc.poll() is None:
                wineserver_kill(self.prefix)
                kill_group(self.proc)

    def wait_dialog(self, i, key, answered, timeout):
        deadline = time.monotonic() + timeout
        while True:
            wins = [w for w in self.xs.visible_windows() if w not in answered]
            if wins:
                return wins[0]
            code = self.proc.poll()
            if code is not None:
                self.result.exit_code = code
                raise HarnessError(f"program exited with {code} before dialog {i} (to answer {key!r})")
            if time.monotonic() > deadline:
                raise HarnessError(f"dialog {i} (to answer {key!r}) did not appear within {timeout}s")
            time.sleep(0.1)

    # -- results
    def check(self):
        """The Wine run against the simulated one: exit code, log, what is left under C:\\ and of
        the planted keys; the trace and the deletions against what the exe promises."""
        s, r = self.s, self.result
        errs = r.errors
        if self.relay:
            self.check_trace()
        log_path = Path(self.upath(self.log_win))
        r.log = log_path.read_bytes() if log_path.is_file() else None
        errs += self.check_deletions()
        sim = r.sim
        if sim is None:
            return
        if sim.exits and r.exit_code != sim.exits[-1]:
            errs.append(f"exit code {r.exit_code}, the simulated Windows {sim.exits[-1]}")
        errs += compare_log(sim.log, r.log, run_start=self.run_start, run_end=self.run_end,
                            lasterror_of={**WINE_LASTERROR, **s.get("lasterror_differs", {})})
        errs += oracle.compare_tree(sim, self.tree_before, self.tree_after, self.log_win,
                                    [self.win(p) for p in s.get("partly_deleted", [])])
        after = oracle.registry_expected(self.planted_registry, sim)
        errs += registry_differences(after, self.read_keys(list(after)))
        if any(sim.left_open):
            errs.append(f"the simulated run left open (registry keys, shell objects, files): {sim.left_open}")

    def check_trace(self):
        """The relay trace against the scenario's dialogs, calls and not_called, and its registry
        calls against the simulated run's."""
        s, r = self.s, self.result
        r.trace = trace = read_relay(os.path.join(r.work, "relay.txt"))
        errs = r.errors
        if trace.bad_lines:
            errs.append(f"unparsed relay lines, first: line {trace.bad_lines[0][0]}: {trace.bad_lines[0][1]}")
        boxes = trace.message_boxes()
        if "machine" in s:   # else a person answered (the demo): nothing says what the boxes were to be
            errs += compare_dialogs(s["dialogs"], boxes, self.shown_titles)
        if s.get("calls"):
            errs += compare_calls(s["calls"], trace)
        if r.sim is not None:
            last = [c for c in r.sim.calls if c[0] == s.get("runs", 1)]
            errs += oracle.compare_reg_calls(last, trace, pe_image(self.exe))
        for func in s.get("not_called", []):
            made = trace.calls_to(func)
            if made:
                errs.append(f"{func} called {len(made)} time(s), first: {[a.raw[:80] for a in made[0].args]}")

    def check_deletions(self):
        """The stand-in saw the calls the log implies."""
        s = self.s
        deletions = logged_deletions(self.result.log)
        errs = []
        trace = Path(self.upath(FILEOP_TRACE))
        text = trace.read_bytes().decode("utf-8", "replace") if trace.exists() else ""
        if s.get("fileop", "standin") == "standin":
            errs += check_fileop_trace(parse_fileop_trace(text), deletions, self.exe_win)
        elif text:
            errs.append(f"the stand-in was loaded though the scenario runs without it: {text[:120]!r}")
        return errs

    def cleanup(self):
        r = self.result
        for proc in self.holders:
            if proc.poll() is None:
                kill_group(proc)
        if self.prefix and os.path.isdir(self.prefix):
            wineserver_kill(self.prefix)
        if self.proc is not None and self.proc.poll() is None:
            kill_group(self.proc)
        if r.work and self.artifacts and (self.keep or not r.ok):
            self.save_artifacts(os.path.join(self.artifacts, r.name))
        if r.work and not self.keep:
            shutil.rmtree(r.work, ignore_errors=True)

    def save_artifacts(self, dest):
        """What a failed run leaves for reading: its traces, its log, what it left under C:\\
        (Wine's own folders aside) and the result."""
        r = self.result
        shutil.rmtree(dest, ignore_errors=True)
        os.makedirs(dest, exist_ok=True)
        for fn in ("relay.txt", "stdout.txt", "prefix/drive_c/tavo-harness/fileop-trace.txt"):
            src = os.path.join(r.work, fn)
            if os.path.exists(src):
                shutil.copy2(src, dest)
        if r.log is not None:
            with open(os.path.join(dest, LOG_NAME), "wb") as f:
                f.write(r.log)
        if "machine" in self.s:
            Path(dest, "machine.txt").write_text("\n".join(self.s["machine"]) + "\n", encoding="utf-8")
            if r.sim is not None and r.sim.log is not None:
                Path(dest, "sim-" + LOG_NAME).write_bytes(r.sim.log)
        if self.prefix and os.path.isdir(self.prefix):
            left = tree_state(os.path.join(self.prefix, "drive_c"))
            Path(dest, "drive_c.txt").write_text("".join(f"{k} {v or ''}\n" for k, v in sorted(left.items())),
                                                 encoding="utf-8")
        Path(dest, "result.txt").write_text("\n".join(["errors:"] + r.errors + [
            f"timings: {r.timings}", f"exit code: {r.exit_code}"]) + "\n", encoding="utf-8")
