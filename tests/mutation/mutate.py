#!/usr/bin/env python3
"""Mutation testing of the product against the host tier or the Wine tier: one fault at a time
goes into a source of a copy of the tree, the tier's tests run against it and the file is put back.
How it works and how to run a campaign: docs/robustness.md, "Mutation testing".
"""
import argparse, collections, glob, itertools, json, os, random, re, shutil, signal, subprocess, sys, time
from pathlib import Path
from urllib.parse import quote, unquote

HERE = os.path.dirname(os.path.abspath(__file__))

TIERS = {"host": ("app/", "ui/", "files/", "registry/", "log/", "text/", "record/"),
         "wine": ("platform/windows/",)}
TOKEN = re.compile(r"""
    (?P<skip>//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'
        |^[ \t]*\#(?:\\\n|[^\n])*)
  | (?P<num>\b(?:0[xX][0-9a-fA-F]+|[0-9]+)[uUlL]*\b)
  | (?P<id>[A-Za-z_]\w*)
  | (?P<op><<=|>>=|->|\+\+|--|<<|>>|<=|>=|==|!=|&&|\|\||[-+*/%&|^=]=|::|\S)
""", re.S | re.M | re.X)
TOKEN_FLIPS = {"<": ("<=", "ror"), "<=": ("<", "ror"), ">": (">=", "ror"), ">=": (">", "ror"),
               "==": ("!=", "ror"), "!=": ("==", "ror"), "&&": ("||", "logic"),
               "||": ("&&", "logic"), "!": ("", "not")}
RETURNS = {"0": "1", "1": "0", "kRunGoesOn": "kRunAborted", "kRunAborted": "kRunGoesOn",
           "IDYES": "IDNO", "IDNO": "IDYES", "IDCANCEL": "IDNO"}
STATEMENT_START = {";", "{", "}", "else", ":", ""}
# Operators, by name: relational and equality flips (ror), && for || and back
# (logic), a dropped ! (not), return-value swaps (ret), +-1 on integer
# constants (const), +-1 on an index and + for - (index), a dropped call
# statement (call). The Wine tier adds, on the Win32 and C runtime calls of
# platform/windows/: an argument made 0 or FALSE and TRUE swapped (arg), a
# flag OR-ed into a mask or style (flag), a neighbouring constant, field or
# function in place of another (swap), and returns swapped by return type.
SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)
OPERATORS = ("ror", "logic", "not", "ret", "const", "index", "call", "arg", "flag", "swap")
ARG_FLIPS = {"FALSE": "TRUE", "TRUE": "FALSE"}
ARG_ZERO = ("0", "NULL", "nullptr")  # already nothing: not made 0 again
# callee: (argument index, flags OR-ed into that argument one at a time)
FLAGS = {
    "RegOpenKeyExA": (3, ("KEY_WOW64_64KEY", "KEY_WOW64_32KEY", "KEY_SET_VALUE")),
    "RegDeleteKeyExA": (2, ("KEY_WOW64_64KEY", "KEY_WOW64_32KEY")),
    "MessageBoxA": (3, ("MB_DEFBUTTON2", "MB_ICONWARNING")),
    "SHGetSpecialFolderPathA": (2, ("CSIDL_FLAG_CREATE",)),
    "SetOperationFlags": (0, ("FOF_ALLOWUNDO", "FOF_NOERRORUI")),
    "setDefault": (0, ("LOAD_LIBRARY_SEARCH_APPLICATION_DIR",  # SetDefaultDllDirectories
                       "LOAD_LIBRARY_SEARCH_USER_DIRS")),
}
# name: the neighbours put in its place, one at a time
NEIGHBOURS = {
    "_SH_DENYRW": ("_SH_DENYNO", "_SH_DENYWR", "_SH_DENYRD"),
    "LC_CTYPE": ("LC_ALL", "LC_COLLATE", "LC_MONETARY", "LC_NUMERIC", "LC_TIME"),
    "CLSCTX_ALL": ("CLSCTX_INPROC_SERVER", "CLSCTX_INPROC_HANDLER", "CLSCTX_LOCAL_SERVER",
                   "CLSCTX_REMOTE_SERVER"),
    "LOAD_LIBRARY_SEARCH_SYSTEM32": ("LOAD_LIBRARY_SEARCH_DEFAULT_DIRS",
                                     "LOAD_LIBRARY_SEARCH_APPLICATION_DIR"),
    "_TRUNCATE": ("MAX_PATH",),  # a fixed count instead of "cut to fit"
    "PathIsDirectoryA": ("PathFileExistsA",), "PathFileExistsA": ("PathIsDirectoryA",),
    "_localtime64_s": ("_gmtime64_s",), "millitm": ("dstflag",),
    "tm_mday": ("tm_wday", "tm_yday"), "tm_mon": ("tm_mday",),
}
# Wine tier: a returned expression by the function's return type; "%s" is the
# expression, a pointer type (ending in *) returns NULL. Others as RETURNS.
RETURN_BY_TYPE = {"HRESULT": "SUCCEEDED(%s) ? E_FAIL : S_OK", "OsSystemInfoFn": "NULL"}
NOT_CALLS = {"if", "for", "while", "switch", "return", "sizeof", "defined"}
# The compiler as the project calls it, less -Werror (CMAKE_CXX_COMPILER_LAUNCHER
# of the copy's builds): warnings are read from the build's output instead.
LAUNCHER = os.path.join(HERE, "cxx-without-werror.sh")
EQUIVALENT = os.path.join(HERE, "equivalent.txt")
KINDS = ("killed", "lived", "equivalent", "not compiled")
# The Wine tier's first scenarios (win64: the exe as a WOW64 process), each a
# stage of its own, cheapest first. Together they reach every function of
# platform/windows/os_win.cpp: the DLL search and COM set-up with their
# arguments in the trace; an empty run logging into the profile's TAVO folder
# and appending to the log there (log file, clock, local time, folder lookups,
# environment, system info, message boxes, registry probes); a complete install
# in both views answered Yes (every registry call, the shell item and file
# operation calls, the code page 932 conversion); the same with deletions that
# fail or are aborted. Mutants that survive them run every other scenario, on
# both machines.
WINE_FIRST = ("dll_search_restricted_before_com", "log_in_profile_tavo_folder_appends",
              "full_machine_all_yes", "full_machine_yes_deletions_fail")


def tokens(text):
    """Code tokens as (kind, start, end, text): comments, string and character
    literals and preprocessor lines never yield one. Two empty ones end the list,
    so that a look at the next two or the one before the first needs no bounds."""
    return [(m.lastgroup, m.start(), m.end(), m.group()) for m in TOKEN.finditer(text)
            if m.lastgroup != "skip"] + [("end", len(text), len(text), "")] * 2


def matching(toks, i, open_, close):
    depth, step = 0, 1 if toks[i][3] == open_ else -1
    while 0 <= i < len(toks):
        depth += (toks[i][3] == open_) - (toks[i][3] == close)
        if depth == 0:
            return i
        i += step


def at_statement_start(toks, i):
    if toks[i - 1][3] == ")":  # the condition of an if, for or while (none before the first token)
        return toks[(matching(toks, i - 1, "(", ")") or 0) - 1][3] in ("if", "for", "while")
    return toks[i - 1][3] in STATEMENT_START


def brace_depths(toks):
    """The depth of braces each token sits at (0: outside every body)."""
    return list(itertools.accumulate((p[3] == "{") - (t[3] == "}")
                                     for p, t in zip(toks[-1:] + toks, toks)))


def return_type(text, toks, i):
    """The source text of the return type of the function whose body holds token i."""
    body, depth = None, 0
    for j in range(i - 1, 0, -1):  # the outermost open brace after a ")" is the body
        depth += (toks[j][3] == "}") - (toks[j][3] == "{")
        if depth < 0:
            depth = 0
            if toks[j - 1][3] == ")":
                body = j
    if body is None:
        return ""
    name = matching(toks, body - 1, "(", ")") - 1
    k = max((j + 1 for j in range(name) if toks[j][3] in (";", "{", "}")), default=0)
    return " ".join(text[toks[k][1]:toks[name - 1][2]].split()) if k < name else ""


def call_arguments(toks, i, depths):
    """The arguments, as (first, last) token indexes, of the call that toks[i]
    names (None for a literal, which has no token); None when it names no call:
    a keyword, a declaration or definition (a type name before it, a body after
    it) or anything outside a body."""
    if toks[i][0] != "id" or toks[i][3] in NOT_CALLS or depths[i] == 0 or toks[i + 1][3] != "(":
        return None
    if toks[i - 1][0] == "id" and toks[i - 1][3] not in ("return", "else", "case"):
        return None
    close = matching(toks, i + 1, "(", ")")
    if close is None or toks[close + 1][3] == "{":
        return None
    args, first, level = [], i + 2, 0
    for j in range(i + 2, close + 1):
        level += (toks[j][3] in ("(", "[", "{")) - (toks[j][3] in (")", "]", "}"))
        if (toks[j][3] == "," and level == 0) or j == close:
            args.append((first, j - 1) if j > first else None)
            first = j + 1
    return [] if args == [None] else args


def wine_mutants(text, toks, i, depths):
    """The Wine tier's own mutants at token i: arg, flag and swap."""
    _, s, e, t = toks[i]
    out = [(s, e, n, "swap") for n in NEIGHBOURS.get(t, ())]
    args = call_arguments(toks, i, depths) or []
    for a, b in filter(None, args):
        arg = text[toks[a][1]:toks[b][2]]
        if arg in ARG_FLIPS or arg not in ARG_ZERO:
            out.append((toks[a][1], toks[b][2], ARG_FLIPS.get(arg, "0"), "arg"))
    where, flags = FLAGS.get(t, (len(args), ()))
    if where < len(args) and args[where]:
        a, b = args[where]
        arg = text[toks[a][1]:toks[b][2]]
        out += [(toks[a][1], toks[b][2], "%s | %s" % (arg, f), "flag") for f in flags]
    return out


def mutants_of(text, tier="host"):
    """Every mutant of one source: (start, end, replacement, operator)."""
    toks, out = tokens(text), []
    depths = brace_depths(toks)
    for i, (kind, s, e, t) in enumerate(toks[:-2]):
        prev, nxt = toks[i - 1][3], toks[i + 1][3]
        if t in TOKEN_FLIPS:
            out.append((s, e) + TOKEN_FLIPS[t])
        if t == "return" and nxt != ";":
            end = i + 1
            while toks[end][3] != ";":
                end = (matching(toks, end, "(", ")") if toks[end][3] == "(" else end) + 1
            a, b = toks[i + 1][1], toks[end - 1][2]
            expr = text[a:b]
            swap = RETURNS.get(expr, "!(%s)" % expr)
            if tier == "wine" and expr not in RETURNS:
                rtype = return_type(text, toks, i)
                swap = RETURN_BY_TYPE.get(rtype, "NULL" if rtype.endswith("*") else "!(%s)")
                swap = swap % expr if "%s" in swap else swap
            if swap != expr:
                out.append((a, b, swap, "ret"))
        if kind == "num" and not (prev == "return" and nxt == ";"):
            digits = re.match(r"0[xX][0-9a-fA-F]+|[0-9]+", t).group()
            value, hexa = int(digits, 0), digits[:2].lower() == "0x"
            for v in ([value + 1, value - 1] if value else [1]):
                out.append((s, s + len(digits), ("0x%X" % v) if hexa else str(v), "const"))
        if t == "[" and toks[i + 2][3] == "]" and toks[i + 1][0] == "id" \
                and not (toks[i - 2][0] == "id" and toks[i - 2][3] != "return"):
            # a[i] in an expression; "char name[kSize]" declares (const covers sizes)
            for d in ("+ 1", "- 1"):
                out.append((toks[i + 1][2], toks[i + 1][2], " " + d, "index"))
        if t in ("+", "-") and (toks[i - 1][0] in ("id", "num") or prev in (")", "]")) \
                and prev not in ("return", "case"):
            out.append((s, e, "-" if t == "+" else "+", "index"))
        if (kind == "id" or t == "(") and at_statement_start(toks, i) and t not in (
                "return", "if", "for", "while", "switch", "else", "case", "break", "do"):
            # f(...); and p->f(...); and ((T*)p)->f(...);
            j = matching(toks, i, "(", ")") if t == "(" else i
            while j is not None and toks[j + 1][3] in ("->", ".") and toks[j + 2][0] == "id":
                j += 2
            if j is not None and toks[j][0] == "id" and toks[j + 1][3] == "(":
                close = matching(toks, j + 1, "(", ")")
                if close and toks[close + 1][3] == ";":
                    out.append((s, toks[close + 1][2], "{}", "call"))
        if tier == "wine":
            out += wine_mutants(text, toks, i, depths)
    return out


def describe(path, text, m):
    s, e, repl, op = m
    line = text.count("\n", 0, s) + 1
    bol = text.rfind("\n", 0, s) + 1
    eol = text.find("\n", e) if text.find("\n", e) >= 0 else len(text)
    src, mutated = text[bol:eol].strip(), (text[bol:s] + repl + text[e:eol]).strip()
    # The key names a mutant by its line's text and column, not its line
    # number, so that it survives edits elsewhere in the file.
    return {"id": "%s:%d:%d:%s" % (path, line, s - bol + 1, op), "file": path, "line": line,
            "op": op, "from": text[s:e], "to": repl, "source": src, "mutated": mutated,
            "key": "%s | %s | %s | %d: %s -> %s" % (path, op, src, s - bol + 1,
                                                   " ".join(text[s:e].split()), repl)}


def all_mutants(root, only, tier="host"):
    """(mutant, its description) of every .cpp and .h of the tier's folders below root."""
    found = []
    for folder in TIERS[tier]:
        for path in sorted(glob.glob(folder + "**/*.*", root_dir=root, recursive=True)):
            if path.endswith((".cpp", ".h")) and path.startswith(tuple(only or [""])):
                text = Path(root, path).read_text(encoding="utf-8")
                found += [(m, describe(path, text, m)) for m in mutants_of(text, tier)]
    return found


def equivalent_keys():
    """The keys of the mutants equivalent.txt lists."""
    with open(EQUIVALENT, encoding="utf-8") as f:
        return {line.split(" # ", 1)[0].strip() for line in f if " # " in line and not line.startswith("#")}


def run(cmd, cwd, limit, output=None):
    """Exit code of cmd; past its time limit timeout(1) stops its whole process group,
    SIGTERM first, so that the Wine runner can clean up, then SIGKILL."""
    with open(output or os.devnull, "wb") as sink:
        p = subprocess.Popen(["timeout", "-k", "20", str(limit)] + cmd, cwd=cwd,
                             stdin=subprocess.DEVNULL, stdout=sink, stderr=subprocess.STDOUT)
        try:
            return p.wait()
        finally:
            if p.poll() is None:  # interrupted: timeout passes the SIGTERM on to the group
                p.terminate()
                p.wait()


def stages(root, with_fuzz, jobs, tier="host"):
    """(name, command, is a build, working directory) of each stage, cheapest first."""
    nice = ["nice", "-n", "10", "ninja", "-j%d" % jobs, "-C"]
    if tier == "wine":
        wine = ["bash", os.path.join(root, "scripts/wine-root.sh"), "run", "python3",
                os.path.join(root, "tests/wine/run_wine_tests.py"),
                os.path.join(root, "build/windows-x86/TAVOSweeper.exe")]
        rest = "^(?!(?:%s)$)" % "|".join(WINE_FIRST)
        # The scenarios' simulated side does not use platform/windows/: built once, then up to date.
        return ([("build exe", nice + [os.path.join(root, "build/windows-x86")], True, root),
                 ("build sim", nice + [os.path.join(root, "build/host"), "tests/tavo_sim_run"], True, root)] +
                [("wine " + n, wine + ["^%s$" % n, "--machine", "win64"], False, root)
                 for n in WINE_FIRST] +
                [("wine win64 rest", wine + [rest, "--machine", "win64"], False, root),
                 ("wine win32", wine + ["", "--machine", "win32"], False, root)])
    host, fuzz = os.path.join(root, "build/host"), os.path.join(root, "build/fuzz")
    tests, cwd = os.path.join(host, "tests/tavo_host_tests"), os.path.join(host, "tests")
    out = [("build host", nice + [host, "tests/tavo_host_tests"], True, cwd),
           ("host tests", [tests, "--gtest_fail_fast", "--gtest_filter=-HostileTest.*"], False, cwd)]
    if with_fuzz:
        seeds = sorted(glob.glob(os.path.join(root, "tests/fuzz/corpus/whole_run/*")))
        out += [("build fuzz", nice + [fuzz, "fuzz_whole_run", "fuzz_checks_test"], True, cwd),
                ("fuzz replay", [os.path.join(fuzz, "fuzz_whole_run")] + seeds, False, cwd),
                ("fuzz checks", [os.path.join(fuzz, "fuzz_checks_test"), "--gtest_fail_fast"],
                 False, cwd)]
    return out + [("hostile tests", [tests, "--gtest_filter=HostileTest.*"], False, cwd)]


def judge(plan, limits, build_log):
    """'killed by <stage>', 'lived' or 'not compiled', the stages' times, and
    whether a build printed a warning (which -Werror would have made an error)."""
    times, warned = {}, False
    for name, cmd, is_build, cwd in plan:
        t0 = time.time()
        rc = run(cmd, cwd, limits.get(name, 3600), build_log if is_build else None)
        times[name] = time.time() - t0
        warned |= is_build and b"warning:" in Path(build_log).read_bytes()
        if rc != 0:
            return ("not compiled" if is_build else "killed by %s" % name), times, warned
    return "lived", times, warned


def tally(rows):
    kinds = collections.Counter(d["kind"] for d in rows)
    return ", ".join("%d %s" % (kinds[k], k) for k in KINDS if kinds[k])


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--root", default=os.path.join(HERE, "../.."))
    ap.add_argument("--tier", choices=sorted(TIERS), default="host")
    ap.add_argument("--only", action="append", help="a folder or file below the root")
    ap.add_argument("--op", action="append", choices=OPERATORS)
    ap.add_argument("--match", help="only mutants whose mutated line matches this regex")
    ap.add_argument("--sample", type=int, help="a seeded sample of this many mutants")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--no-fuzz", action="store_true", help="host tier: host tests only")
    ap.add_argument("--jobs", type=int, default=1, help="build jobs (default 1)")
    ap.add_argument("--list", action="store_true", help="list the mutants, run nothing")
    ap.add_argument("--resume", action="store_true", help="judge only what <out> lacks")
    ap.add_argument("--out", help="results folder (default <root>/build/mutation)")
    a = ap.parse_args(argv)
    root = os.path.abspath(a.root)
    out = os.path.abspath(a.out or os.path.join(root, "build/mutation"))
    pending = os.path.join(out, "pending")  # the original of the file being mutated
    os.makedirs(pending, exist_ok=True)
    for name in os.listdir(pending):  # left by a runner that was killed
        if not name.endswith(".tmp"):  # else the file was not yet mutated
            shutil.copyfile(os.path.join(pending, name), os.path.join(root, unquote(name)))
            print("restored %s from an interrupted run" % unquote(name))
        os.remove(os.path.join(pending, name))
    chosen = [(m, d) for m, d in all_mutants(root, a.only, a.tier) if (not a.op or m[3] in a.op)
              and (not a.match or re.search(a.match, d["mutated"]))]
    if a.sample and a.sample < len(chosen):
        chosen = sorted(random.Random(a.seed).sample(chosen, a.sample), key=lambda m: m[1]["id"])
    if a.list:
        for _, d in chosen:
            print("%s  %s -> %s   %s" % (d["id"], d["from"], d["to"], d["source"]))
        print("%d mutants" % len(chosen))
        return 0
    if os.path.exists(os.path.join(root, ".git")):
        sys.exit("%s is a git clone: run campaigns on a copy of it" % root)
    equivalent = equivalent_keys()
    allow = "-DCMAKE_CXX_COMPILER_LAUNCHER=" + LAUNCHER
    configure = [["cmake", "--preset", "windows-x86" if a.tier == "wine" else "host", allow]]
    if a.tier == "wine":
        configure.append(["cmake", "--preset", "host"])
    if a.tier == "host" and not a.no_fuzz:
        configure.append(["cmake", "-S", "tests/fuzz", "-B", "build/fuzz", "-G", "Ninja",
                          "-DCMAKE_CXX_COMPILER=clang++", "-DCMAKE_C_COMPILER=clang", allow])
    for cmd in configure:
        subprocess.run(cmd, cwd=root, check=True, stdout=subprocess.DEVNULL)
    plan = stages(root, not a.no_fuzz, a.jobs, a.tier)
    build_log, base_path = os.path.join(out, "build.txt"), Path(out, "unmutated.json")
    results_path = Path(out, "results.jsonl")
    resumed = a.resume and base_path.exists()  # then only the builds run unmutated
    verdict, base, warned = judge([p for p in plan if p[2] or not resumed], {}, build_log)
    base = json.loads(base_path.read_text()) if resumed else base
    base_path.write_text(json.dumps(base))
    print("unmutated tree: %s (%s)" % (verdict, ", ".join("%s %.1f s" % kv for kv in base.items())))
    if verdict != "lived":
        sys.exit("the unmutated tree must build and pass")
    if warned:
        print("note: the unmutated tree built with warnings; 'warned' below means little")
    limits = {name: 60 + 5 * t for name, t in base.items()}
    done = {(d["id"], d["to"]): d for d in map(json.loads, results_path.open(encoding="utf-8"))
            } if a.resume and results_path.exists() else {}
    results = [done[d["id"], d["to"]] for _, d in chosen if (d["id"], d["to"]) in done]
    chosen = [(m, d) for m, d in chosen if (d["id"], d["to"]) not in done]
    for sig in SIGNALS:  # each a KeyboardInterrupt, which restores the file
        signal.signal(sig, signal.default_int_handler)
    status, log = 0, results_path.open("a" if a.resume else "w", encoding="utf-8")
    try:
        for n, ((s, e, repl, _), d) in enumerate(chosen, 1):
            full, copy = Path(root, d["file"]), os.path.join(pending, quote(d["file"], safe=""))
            original = full.read_bytes()
            Path(copy + ".tmp").write_bytes(original)
            os.replace(copy + ".tmp", copy)
            try:
                text = original.decode("utf-8")
                full.write_text(text[:s] + repl + text[e:], encoding="utf-8")
                print("[%d/%d] %s  %s -> %s" % (n, len(chosen), d["id"], d["from"], repl),
                      end="  ", flush=True)
                t0 = time.time()
                verdict, _, warned = judge(plan, limits, build_log)
            finally:
                signal.pthread_sigmask(signal.SIG_BLOCK, SIGNALS)  # no signal cuts this short
                full.write_bytes(original)  # a new mtime: the next build redoes it
                os.remove(copy)
                signal.pthread_sigmask(signal.SIG_UNBLOCK, SIGNALS)
            kind = "equivalent" if verdict == "lived" and d["key"] in equivalent else verdict.split(" by ")[0]
            d.update(outcome=verdict, kind=kind, warned=warned, seconds=round(time.time() - t0, 1))
            results.append(d)
            log.write(json.dumps(d, ensure_ascii=False) + "\n")
            log.flush()
            print((verdict if kind != "equivalent" else "lived (equivalent)") +
                  (" (warned)" if warned else ""), flush=True)
    except KeyboardInterrupt:
        status = 130
        print("\ninterrupted: every file is restored")
    finally:
        log.close()
    Path(out, "lived.txt").write_text("".join("%s # %s\n" % (d["key"], d["id"]) for d in results
                                              if d["kind"] == "lived"), encoding="utf-8")
    counts = collections.Counter(d["kind"] for d in results)
    scored = counts["killed"] + counts["lived"]
    print("%d mutants: %d killed, %d lived, %d equivalent, %d not compiled; score %.1f %% "
          "of %d non-equivalent" % (len(results), *(counts[k] for k in KINDS),
                                    100.0 * counts["killed"] / max(scored, 1), scored))
    for op in sorted({d["op"] for d in results}, key=OPERATORS.index):
        print("  %-6s %s" % (op, tally([d for d in results if d["op"] == op])))
    warned = [d for d in results if d["warned"]]
    print("%d built only with warnings, which -Werror would have stopped: %s" % (
        len(warned), tally(warned) or "none"))
    print("lived: %s, all results: %s" % (os.path.join(out, "lived.txt"), results_path))
    return status


if __name__ == "__main__":
    sys.exit(main())
