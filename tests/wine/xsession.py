"""The X display of a session: a private Xvfb with openbox (message boxes take
keys only under a window manager), and the xdotool calls that find the
tool's boxes and answer them."""

import contextlib
import os
import select
import subprocess
import sys
import time

from common import HarnessError, SetupError, kill_group, run_cmd

# Title substring used to find the tool's boxes on the X display.
WINDOW_MATCH = "TAVO"
QUIET = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)


class XSession:
    timeout = 30
    xvfb = wm = display = None

    def __enter__(self):
        # openbox has been seen to give up at once ("exited with 1") and to
        # come up fine on the next try.
        for attempt in (1, 2, 3):
            try:
                self.start()
                return self
            except SetupError as e:
                if attempt == 3:
                    raise
                print(f"X display did not start ({e}); trying again", file=sys.stderr)
                time.sleep(2)

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        """Xvfb on a free display, then openbox on it; what started is stopped again on failure."""
        rfd, wfd = os.pipe()
        try:
            # -displayfd: Xvfb takes a free display number itself and writes it, with a newline, in
            # one write; should it die first, the pipe ends empty.
            try:
                self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-nolisten", "tcp", "-screen", "0",
                                              "1280x1024x24"], pass_fds=(wfd,), **QUIET)
            finally:
                os.close(wfd)
            said = os.read(rfd, 64) if select.select([rfd], [], [], self.timeout)[0] else b""
            if not said.strip().isdigit():
                raise SetupError(f"Xvfb did not start (said {said!r} within {self.timeout}s, "
                                 f"exit={self.xvfb.poll()})")
            self.display = ":" + said.decode().strip()
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(), **QUIET)
            # openbox sets _NET_SUPPORTING_WM_CHECK on the root window once it manages the screen.
            deadline = time.monotonic() + self.timeout
            while self.wm.poll() is None and time.monotonic() < deadline:
                r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(),
                                   capture_output=True, timeout=10)
                if r.returncode == 0 and b"window id" in r.stdout:
                    return
                time.sleep(0.1)
            raise SetupError(f"openbox exited with {self.wm.returncode}" if self.wm.poll() is not None
                             else f"openbox not managing {self.display} after {self.timeout}s")
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(rfd)

    def env(self):
        return {**os.environ, "DISPLAY": self.display}

    def stop(self):
        for p in (self.wm, self.xvfb):
            if p is not None and p.poll() is None:
                with contextlib.suppress(ProcessLookupError):
                    p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    kill_group(p)
        self.wm = self.xvfb = None

    # -- xdotool wrappers (all bounded)
    def xdo(self, *args, timeout=10, check=False):
        return run_cmd(["xdotool", *args], env=self.env(), timeout=timeout, check=check,
                       what="xdotool " + " ".join(args))

    def visible_windows(self, match=WINDOW_MATCH):
        r = self.xdo("search", "--onlyvisible", "--name", match)
        return [int(x) for x in r.stdout.split()] if r.returncode == 0 else []

    def next_box(self, timeout):
        """The first visible box of the tool; xdotool itself waits until one is there."""
        r = self.xdo("search", "--sync", "--onlyvisible", "--name", WINDOW_MATCH, timeout=timeout, check=True)
        return int(r.stdout.split()[0])

    def window_name(self, wid):
        r = self.xdo("getwindowname", str(wid))
        return r.stdout.decode("utf-8", "replace").rstrip("\n") if r.returncode == 0 else None

    def answer(self, wid, key, what):
        """Press key in box wid and wait for the box to close."""
        for _ in range(3):
            self.xdo("windowactivate", "--sync", str(wid), "key", "--clearmodifiers", key, timeout=10)
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline:
                if wid not in self.visible_windows():
                    return
                time.sleep(0.1)
            # The key was lost (box not ready for input yet): the same box is still up.
        raise HarnessError(f"{what} did not close after key {key!r} (sent 3 times)")
