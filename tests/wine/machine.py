r"""Machine files (tests/machines/*.machine) as the Wine tier reads them.

The language is described in tests/machines/machine_file.h; the host build's
tavo_sim_run reads a machine as the simulated Windows does and hands back its
entries (kind, fields as code page 932 bytes), which become the registry,
folders and files the harness plants in a Wine prefix; the plan that
tests/machines/sim_run.cpp runs on the simulated Windows holds the same lines.
"""
import functools
import os
import subprocess
import tempfile

from common import REPO_ROOT, HarnessError

SIM_RUN = os.environ.get("TAVO_SIM_RUN") or os.path.join(REPO_ROOT, "build", "host", "tests", "tavo_sim_run")

VIEWS = {"win64": ((r"SOFTWARE", r"C:\Program Files"), (r"SOFTWARE\Wow6432Node", r"C:\Program Files (x86)")),
         "win32": ((r"SOFTWARE", r"C:\Program Files"),)}
REG_SZ, REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_QWORD = 1, 2, 3, 4, 11


def sim_run(*args, env=None):
    """stdout of tavo_sim_run with args; HarnessError when it cannot run or fails."""
    try:
        r = subprocess.run([SIM_RUN, *args], capture_output=True, timeout=60, env=env)
    except (OSError, subprocess.SubprocessError) as e:
        raise HarnessError(f"{SIM_RUN}: {e} (cmake --preset host && cmake --build --preset host "
                           "--target tavo_sim_run)") from e
    if r.returncode != 0:
        raise HarnessError(f"tavo_sim_run failed ({r.returncode}): {r.stderr.decode(errors='replace')[-300:]}")
    return r.stdout


@functools.lru_cache(maxsize=64)
def _expanded(lines, windows):
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".plan") as plan:
        plan.write("\n".join((f"windows {windows}",) + lines) + "\n")
        plan.flush()
        # Only reading: the leak check at exit would double the time of each of the many reads.
        return sim_run("--expand", plan.name, env={**os.environ, "ASAN_OPTIONS": "detect_leaks=0"}).decode("utf-8")


def lines(items):
    """Machine lines of items: machine file names (under tests/machines/) and lines."""
    return [f"include {i}" if i.endswith(".machine") and " " not in i else i for i in items]


def _expand(items, windows):
    """A machine as tavo_sim_run --expand reads it: (entries, lets)."""
    entries, lets = [], {}
    for line in _expanded(tuple(lines(items)), windows).splitlines():
        what, name, *fields = line.split("\t")
        if what == "let":
            lets[name] = fields[0]
        elif name != "windows":
            entries.append((name, [bytes.fromhex(f) for f in fields]))
    return entries, lets


def read(items, windows="win64"):
    """Entries of a machine: items are machine file names (under tests/machines/) and lines."""
    return _expand([items] if isinstance(items, str) else items, windows)[0]


def names():
    """The product's names (the lets of product.machine), as str."""
    return _expand(["product.machine"], "win64")[1]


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
            raise HarnessError(f"no machine line: {kind}")
    return registry, folders, files, attributes, missing
