"""Checks of the comparisons with the simulated Windows' run (no Wine needed)."""

import unittest

import oracle as H
from common import IDCANCEL, IDYES, MB_YESNOCANCEL
from relay import parse_relay

IMAGE = (0x400000, 0x500000)


def sim(before, after, calls=()):
    return H.SimRun(before=set(before), after=dict(after), calls=list(calls))


class TreeTest(unittest.TestCase):
    """The Wine run's tree against the simulated one's: the planted tree, and a run that deleted the
    folder c:\\p\\tavo there."""
    BEFORE = {"c:\\p": None, "c:\\p\\tavo": None, "c:\\p\\tavo\\a.dll": "d1", "c:\\p\\tavo\\sub": None,
              "c:\\p\\tavo2": None, "c:\\p\\other.jar": "d3"}
    GONE = {k: v for k, v in BEFORE.items() if not k.startswith("c:\\p\\tavo\\") and k != "c:\\p\\tavo"}

    def test_tree(self):
        sim_after = {k: None for k in self.GONE}
        cases = [
            ("the same", self.GONE, (), None),
            ("a sibling whose name extends it", {k: v for k, v in self.GONE.items() if k != "c:\\p\\tavo2"}, (),
             "c:\\p\\tavo2 is gone under Wine"),
            ("part of a folder left", {**self.GONE, "c:\\p\\tavo": None}, (), "c:\\p\\tavo is gone in the simulated"),
            ("something made", {**self.GONE, "c:\\p\\new.txt": "d4"}, (), "c:\\p\\new.txt was made under Wine"),
            ("a failed deletion that took part of it", {k: v for k, v in self.BEFORE.items() if k != "c:\\p\\tavo\\sub"},
             ["C:\\p\\TAVO"], "c:\\p\\tavo is gone in the simulated"),
        ]
        for what, after, partly, want in cases:
            with self.subTest(what):
                errs = H.compare_tree(sim(self.BEFORE, sim_after), self.BEFORE, after, r"C:\x.log", partly)
                self.assertTrue(errs == [] if want is None else any(want in e for e in errs), errs)
        # A file whose bytes differ from the simulated Windows' after the run.
        errs = H.compare_tree(sim(self.BEFORE, {"c:\\p\\other.jar": b"PK"}), {"c:\\p\\other.jar": "d3"},
                              {"c:\\p\\other.jar": "d3"}, r"C:\x.log")
        self.assertTrue(any("bytes differ" in e for e in errs), errs)


def trace(*lines):
    """(call, result[, thread, return address]) by the exe's thread 0024 into its image unless given."""
    return parse_relay('0024:trace:relay:load_list L"RelayInclude" = L""\n' + "\n".join(
        f"{tid}:Call advapi32.{call} ret={at}\n{tid}:Ret  advapi32.{call.split('(')[0]}() retval={ret:08x} ret={at}"
        for call, ret, tid, at in ((*line, "0024", "00401000")[:4] for line in lines)))


class RegCallTest(unittest.TestCase):
    OPEN = ('RegOpenKeyExA(80000002,0061f000 "SOFTWARE\\\\TAVO",00000000,00020119,0061f0f0)', 0)
    CLOSE = ("RegCloseKey(000000a0)", 0)
    SIM = [(1, "open", b"SOFTWARE\\TAVO", 0x20119, 0), (1, "close", b"", 0, 0)]

    def test_calls(self):
        cases = [
            ("the same", [self.OPEN, self.CLOSE], self.SIM, None),
            ("another mask", [(self.OPEN[0].replace("00020119", "00020019"), 0), self.CLOSE], self.SIM, "registry call 1"),
            ("another key", [(self.OPEN[0].replace("TAVO", "TAVX"), 0), self.CLOSE], self.SIM, "argument"),
            ("another result", [(self.OPEN[0], 2), self.CLOSE], self.SIM, "registry call 1"),
            ("options not 0", [(self.OPEN[0].replace("00000000", "00000001"), 0), self.CLOSE], self.SIM,
             "argument 3 is 00000001, always 0"),
            ("a call more", [self.OPEN, self.CLOSE, self.CLOSE], self.SIM, "3 registry calls"),
            ("a call less", [self.OPEN], self.SIM, "1 registry calls"),
            # Wine's own calls, and a helper process's (Wine may start one) at the exe's address.
            ("Wine's own call", [self.OPEN, self.CLOSE, (self.CLOSE[0], 6, "0024", "7b012345")], self.SIM, None),
            ("another process's call", [self.OPEN, self.CLOSE, (*self.CLOSE, "0030", "00401000")], self.SIM, None),
        ]
        for what, lines, sim_calls, want in cases:
            with self.subTest(what):
                errs = H.compare_reg_calls(sim_calls, trace(*lines), IMAGE)
                self.assertTrue(errs == [] if want is None else any(want in e for e in errs), errs)


class PlanTest(unittest.TestCase):
    def test_dialogs_and_answers(self):
        got = H.expected_dialogs([(1, b"q", b"t", MB_YESNOCANCEL, IDYES), (1, b"q", b"t", MB_YESNOCANCEL, IDCANCEL)])
        self.assertEqual([d["answer"] for d in got], ["y", "Escape"])
        with self.assertRaises(Exception):
            H.expected_dialogs([(1, b"q", b"t", MB_YESNOCANCEL, 0)])   # the answers ran out


if __name__ == "__main__":
    unittest.main()
