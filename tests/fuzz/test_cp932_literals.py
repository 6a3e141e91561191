#!/usr/bin/env python3
"""Tests of cp932_literals.py: the product compiled from its copies holds the
very bytes g++ gives it with -fexec-charset=CP932."""

import glob
import os
import shutil
import subprocess
import tempfile
import unittest

import cp932_literals

ROOT = os.environ.get("TAVO_ROOT") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


class ConvertTest(unittest.TestCase):
    def test_bytes_are_iconvs(self):
        # Half-width katakana, a trail byte 0x5C, the wave dash iconv maps to
        # 0x8160; a digit after an escape stays a digit, a comment ends in one.
        self.assertEqual(cp932_literals.convert('"ｱソ〜1" // ソ\n'),
                         '"\\261\\203\\134\\201\\1401" // \\203\\134\n')

    def test_refuses(self):
        for source in ['u8"ア"', 'LR"(ア)"', '#include "ア.h"', '"😀"']:
            with self.subTest(source=source):
                with self.assertRaises(ValueError):
                    cp932_literals.convert(source)


@unittest.skipIf(shutil.which("g++") is None, "needs g++")
class SameAsGccTest(unittest.TestCase):
    """The copies compiled without a character set option give the assembly
    the originals give with -fexec-charset=CP932."""

    @staticmethod
    def assembly(source, include, extra):
        out = subprocess.run(["g++", "-std=c++17", "-O1", "-I", include, *extra, "-S", "-o", "-", source],
                             capture_output=True, check=True, text=True, errors="replace").stdout
        return "\n".join(line for line in out.splitlines() if not line.lstrip().startswith(".file"))

    def test_product_sources(self):
        sources, headers = [], []
        for folder in ("app", "ui", "log", "registry", "files", "record", "text", "platform"):
            for path in glob.glob(os.path.join(ROOT, folder, "**", "*.*"), recursive=True):
                rel = os.path.relpath(path, ROOT)
                if rel.startswith("platform/windows/"):
                    continue
                (sources if rel.endswith(".cpp") else headers if rel.endswith(".h") else []).append(rel)
        sources.sort()
        self.assertIn("app/winmain.cpp", sources)
        differs_plain = []
        with tempfile.TemporaryDirectory() as out:
            self.assertEqual(cp932_literals.main(["", ROOT, out, *sources, *headers]), 0)
            for rel in sources:
                with self.subTest(source=rel):
                    want = self.assembly(os.path.join(ROOT, rel), ROOT,
                                         ["-finput-charset=UTF-8", "-fexec-charset=CP932"])
                    got = self.assembly(os.path.join(out, rel), out, [])
                    self.assertEqual(got, want)
                    if self.assembly(os.path.join(ROOT, rel), ROOT, []) != want:
                        differs_plain.append(rel)
        # Without the copies the Japanese texts would be UTF-8: the comparison
        # above can tell.
        self.assertIn("ui/messages.cpp", differs_plain)


if __name__ == "__main__":
    unittest.main()
