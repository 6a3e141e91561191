#!/usr/bin/env python3
"""Self-test of the mutation runner (docs/robustness.md, "Mutation testing"). The runner only
ever works on a throwaway copy of this tree; nothing here runs Wine. Ends with "N passed, M failed"."""
import os, re, shutil, signal, subprocess, sys, tempfile, unittest
from urllib.parse import quote

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "../.."))
sys.path[:0] = [HERE, os.path.join(REPO, "tests/wine")]
import mutate  # noqa: E402
import run_wine_tests  # noqa: E402

# What every operator of both tiers would take, in comments, literals and preprocessor lines.
NOT_CODE = ('#include <a.h>\n#define MODE _SH_DENYRW (1 < 2)\n'
            '// if (a < b) return 0; RegCloseKey(key); CLSCTX_ALL FALSE\n'
            '/* x && y; Drop(); */ const char* s = "a < b || !c _fsopen(p, \\"ab\\", _SH_DENYRW)";\n'
            "char q = '<';\n")
CALL = "SHGetSpecialFolderPathA(NULL, buf, csidl, FALSE)"
# tier, one function, its mutants as (text, replacement, operator): all of them, but that a
# constant's neighbours (swap) and a mask's flags (flag) need only one of their table's entries.
OPERATOR_CASES = [
    ("host", "int F(int a, int b) {\n  if (a < b && !b) return 0;\n  Drop(a[b], 3);\n"
             "  return a - b;\n}\n",
     [("<", "<=", "ror"), ("&&", "||", "logic"), ("!", "", "not"), ("0", "1", "ret"),
      ("", " + 1", "index"), ("", " - 1", "index"), ("3", "4", "const"), ("3", "2", "const"),
      ("Drop(a[b], 3);", "{}", "call"), ("-", "+", "index"), ("a - b", "!(a - b)", "ret")]),
    # a call in a condition or a declaration is no statement to drop
    ("host", "void G() {\n  if (Open(x)) Close(x);\n  int n = Count(x);\n  obj->Release();\n}\n",
     [("Close(x);", "{}", "call"), ("obj->Release();", "{}", "call")]),
    ("wine", 'FILE* Open(const char* path) { return _fsopen(path, "ab", _SH_DENYRW); }\n',
     [('_fsopen(path, "ab", _SH_DENYRW)', "NULL", "ret"), ("path", "0", "arg"),
      ("_SH_DENYRW", "0", "arg"), ("_SH_DENYRW", "_SH_DENYWR", "swap")]),
    ("wine", "int Folder(char* buf, int csidl) {\n  return %s != FALSE;\n}\n" % CALL,
     [(CALL + " != FALSE", "!(%s != FALSE)" % CALL, "ret"), ("buf", "0", "arg"),
      ("csidl", "0", "arg"), ("FALSE", "TRUE", "arg"), ("!=", "==", "ror"),
      ("csidl", "csidl | CSIDL_FLAG_CREATE", "flag")]),
    ("wine", "HRESULT Create(void** op) {\n  HRESULT result = CoCreateInstance(CLSID_X, NULL, "
             "CLSCTX_ALL, IID_X, op);\n  return result;\n}\n",
     [("CLSID_X", "0", "arg"), ("CLSCTX_ALL", "0", "arg"), ("IID_X", "0", "arg"), ("op", "0", "arg"),
      ("CLSCTX_ALL", "CLSCTX_LOCAL_SERVER", "swap"),
      ("result", "SUCCEEDED(result) ? E_FAIL : S_OK", "ret")]),
    ("wine", "void Close(HKEY key) { RegCloseKey(key); }\n",
     [("RegCloseKey(key);", "{}", "call"), ("key", "0", "arg")]),
    ("wine", "void Release(Item* item) { ((IShellItem*)item)->Release(); }\n",
     [("((IShellItem*)item)->Release();", "{}", "call")]),
    # a loop's one statement is a statement; a return type begins after the function before
    ("wine", "void H(int n) {\n  while (n) Step(n);\n}\nHRESULT K(int n) { return n; }\n",
     [("Step(n);", "{}", "call"), ("n", "0", "arg"), ("n", "SUCCEEDED(n) ? E_FAIL : S_OK", "ret")]),
]
# The lead-byte test with its lower edge moved: 0x81 no longer starts a
# two-byte character, so texts would be cut inside one.
KNOWN_FAULT = ["--only", "text/text.cpp", "--op", "ror", "--match", r"\(c > 0x81 &&"]
# The format's flag loop without its end-of-text test: "a || b && c" warns
# (-Wparentheses), and the loop then runs past a format's NUL.
KNOWN_WARNED = ["--only", "log/log.cpp", "--op", "logic", "--match", r"while \(\*at != '\\0' \|\|"]
# The host test binary links the fuzzer's run invariants, so tests/fuzz goes too.
COPIED = ("app", "ui", "files", "registry", "log", "text", "record", "platform", "res", "cmake",
          "tests/host", "tests/fuzz", "tests/machines", "tests/golden", "tests/lint", "tests/mutation",
          "tests/CMakeLists.txt", "CMakeLists.txt", "CMakePresets.json")


class OperatorTest(unittest.TestCase):
    def test_operators_find_their_faults_and_only_in_code(self):
        for tier, code, expected in OPERATOR_CASES:
            with self.subTest(code=code):
                found = mutate.mutants_of(NOT_CODE + code, tier)
                self.assertTrue(all(s >= len(NOT_CODE) for s, _, _, _ in found), found)
                got = {((NOT_CODE + code)[s:e], r, op) for s, e, r, op in found}
                tabled = {m for m in got if m[2] in ("swap", "flag")} - set(expected)
                self.assertEqual(got - tabled, set(expected))
                # The host tier knows none of the Wine tier's operators.
                self.assertFalse({m[3] for m in mutate.mutants_of(code)} & {"arg", "flag", "swap"})

    def test_every_listed_equivalent_is_still_a_mutant(self):
        """A key whose line has changed would mark nothing: it goes, or its mutant is judged again."""
        keys = {d["key"] for tier in mutate.TIERS for _, d in mutate.all_mutants(REPO, None, tier)}
        self.assertEqual(mutate.equivalent_keys() - keys, set())

    def test_wine_stages_run_every_scenario_once_the_first_ones_first(self):
        plan = mutate.stages("/copy", True, 1, "wine")
        self.assertEqual([p[0] for p in plan if p[2]], ["build exe", "build sim"])
        scenarios, problems = run_wine_tests.load_scenarios([run_wine_tests.SCENARIO_DIR])
        self.assertEqual(problems, [])
        runs = {s["name"]: [name for name, cmd, _, _ in plan[2:]
                            if s.get("windows", "win64") == cmd[-1] and re.search(cmd[-3], s["name"])]
                for s in scenarios}
        self.assertEqual({n: r for n, r in runs.items() if len(r) != 1}, {})
        self.assertEqual([p[0] for p in plan[2:len(mutate.WINE_FIRST) + 2]],
                         [runs[n][0] for n in mutate.WINE_FIRST])


class RunnerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tavo-mutation-selftest-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.root = os.path.join(cls.tmp, "tree")
        os.mkdir(cls.root)
        subprocess.run(["cp", "-r", "--parents", *COPIED, cls.root], cwd=REPO, check=True)
        subprocess.run(["cp", "-r", "tree", "pristine"], cwd=cls.tmp, check=True)
        cls.text = os.path.join(cls.root, "text/text.cpp")

    def runner(self, *args):
        return [sys.executable, "-B", os.path.join(self.root, "tests/mutation/mutate.py"),
                "--root", self.root, "--no-fuzz", "--jobs", str(os.cpu_count() or 1)] + list(args)

    def changed(self):
        return subprocess.run(["diff", "-rq", "-x", "build", "pristine", "tree"], cwd=self.tmp,
                              capture_output=True, text=True).stdout

    def test_1_runs_judge_known_faults_and_leave_the_tree_as_it_was(self):
        results = os.path.join(self.root, "build/mutation/results.jsonl")
        # in a git clone, arguments, exit code, what the output must say, and must not
        for clone, args, code, says, never in [
                (False, KNOWN_FAULT, 0, ["unmutated tree: lived", "1 mutants: 1 killed, 0 lived",
                                         "0 built only with warnings"], []),
                # a resumed campaign judges only what is left and keeps what was judged
                (False, ["--resume"] + KNOWN_FAULT, 0, ["1 mutants: 1 killed, 0 lived"], ["[1/"]),
                (False, ["--out", os.path.join(self.tmp, "warned")] + KNOWN_WARNED, 0,
                 ["1 mutants: 1 killed, 0 lived",
                  "1 built only with warnings, which -Werror would have stopped: 1 killed"], []),
                (True, KNOWN_FAULT, 1, ["is a git clone"], ["unmutated tree"])]:
            with self.subTest(args=args, clone=clone):
                if clone:
                    os.makedirs(os.path.join(self.root, ".git"))
                run = subprocess.run(self.runner(*args), capture_output=True, text=True)
                shutil.rmtree(os.path.join(self.root, ".git"), ignore_errors=True)
                out = run.stdout + run.stderr
                self.assertEqual((run.returncode, [s for s in says if s not in out],
                                  [s for s in never if s in out]), (code, [], []), out)
                self.assertEqual(self.changed(), "")
        with open(results) as f:
            self.assertEqual(len(f.readlines()), 1)

    def test_2_an_interrupted_campaign_restores_the_file(self):
        p = subprocess.Popen(self.runner(*KNOWN_FAULT), stdout=subprocess.PIPE, text=True)
        seen = ""
        while "[1/1]" not in seen:  # printed once the fault is in the file
            c = p.stdout.read(1)
            self.assertTrue(c, seen)
            seen += c
        self.assertEqual(self.changed(),
                         "Files pristine/text/text.cpp and tree/text/text.cpp differ\n")
        p.send_signal(signal.SIGTERM)
        rest = p.stdout.read()
        p.stdout.close()
        self.assertEqual(p.wait(), 130, seen + rest)
        self.assertIn("interrupted: every file is restored", rest)
        self.assertEqual(self.changed(), "")

    def test_3_a_killed_runner_is_undone_by_the_next_start(self):
        # What a runner killed mid-mutant leaves: the file mutated, its original pending.
        pending = os.path.join(self.root, "build/mutation/pending")
        os.makedirs(pending, exist_ok=True)
        shutil.copyfile(self.text, os.path.join(pending, quote("text/text.cpp", safe="")))
        with open(self.text, "ab") as f:
            f.write(b"#error mutated\n")
        run = subprocess.run(self.runner("--list", *KNOWN_FAULT), capture_output=True, text=True)
        self.assertIn("restored text/text.cpp from an interrupted run", run.stdout)
        self.assertEqual(self.changed(), "")
        self.assertEqual(os.listdir(pending), [])


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    # a test whose subtests fail counts once
    bad = len({getattr(t, "test_case", t).id() for t, _ in result.failures + result.errors})
    print("%d passed, %d failed" % (result.testsRun - bad, bad))
    sys.exit(1 if bad else 0)
