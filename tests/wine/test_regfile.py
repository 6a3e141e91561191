"""Checks of the .reg writing and of reading a registry file Wine saved (no Wine needed).
"""

import unittest

import regfile as H
from common import HarnessError

# What Wine 8 saved to system.reg (a 64-bit prefix) after `reg import` of the file write_reg_file made of
# the values beside each line; a line of the key, then the values. Each row holds for both views.
SAVED_KEY = r"[Software\\{}TAVOREGTEST\\\x5229\x7528\x8005\x30bd\x30d5\x30c8] 1797151583"
SAVED = [
    (r'@="\x65e2\x5b9a"', "", "既定"),
    ('"Bin"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\n'
     "  17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23", "Bin", bytes(range(0x24))),
    (r'"Ctl"="a\nb\tc\1"', "Ctl", "a\nb\tc\x01"),
    ('"Dw"=dword:0000000a', "Dw", 10),
    ('"Dw2"=hex(4):01,02', "Dw2", (4, b"\x01\x02")),
    (r'"Exp"=str(2):"%ProgramFiles%\\\x30bd\x30d5\x30c8"', "Exp", (2, "%ProgramFiles%\\ソフト\0".encode("cp932"))),
    (r'"Multi"=str(7):"a\0b\0"', "Multi", (7, b"a\0b\0\0")),
    ('"Q"=hex(b):00,01,02,03,04,05,06,07', "Q", (11, bytes(range(8)))),
    (r'"Sz"="C:\\Program Files\\TAVO \"\x5229\x7528\x8005\"\\"', "Sz", 'C:\\Program Files\\TAVO "利用者"\\'),
    (r'"\x540d\x524d"="\x5024A1"', "名前", "値A1"),
]


class RegFileTest(unittest.TestCase):
    def test_bad_values(self):
        with self.assertRaises(HarnessError):
            H.reg_file_text({r"HKLM\SOFTWARE\TAVO": {"x": 1.5}})
        with self.assertRaises(HarnessError):
            H.full_key(r"HKXX\SOFTWARE")

    def test_saved_lines(self):
        for view in ("", "Wow6432Node\\\\"):
            text = "\n".join(["WINE REGISTRY Version 2", ";; All keys relative to REGISTRY\\\\Machine", "",
                              "#arch=win64", "", SAVED_KEY.format(view), "#time=1dd8ade6ee44fe2"]
                             + [line for line, _, _ in SAVED] + ["", r"[Software\\Other] 1797151583", '"Sz"="x"', ""])
            # TAVOREGTEST, with a subkey and no values, has no line of its own.
            parent = f"Software\\{view[:-1]}TAVOREGTEST"
            key = parent + "\\利用者ソフト"
            self.assertEqual(H.parse_wine_registry(text.encode("ascii"), {key.lower(), parent.lower()}),
                             {parent: {}, key: {name: value for _, name, value in SAVED}})
        for bad in (b"WINE REGISTRY Version 1\n", b'WINE REGISTRY Version 2\n[A] 1\n"x"=blob:1\n'):
            with self.subTest(bad), self.assertRaises(HarnessError):
                H.parse_wine_registry(bad)

