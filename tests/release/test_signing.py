#!/usr/bin/python3
"""Signs a copy of the exe with a throwaway certificate and checks the result.

    tests/release/test_signing.py [EXE]

EXE defaults to build/windows-x86/TAVOSweeper.exe. Makes a throwaway CA and a
code-signing certificate with openssl, signs a copy with scripts/sign.sh and
verifies it with `osslsigncode verify` against that CA. Leaves the signed copy
in build/release-test/TAVOSweeper-signed.exe; the keys go with their
temporary folder. One PASS/FAIL line per check, then "N passed, M failed".
"""

import atexit
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from check_release import ROOT, BUILT_EXE, Report, same_but_signature  # noqa: E402

OUT = os.path.join(ROOT, "build", "release-test")
SIGN = os.path.join(ROOT, "scripts", "sign.sh")
SIGNER = "TAVOSweeper test signer"
TMP = tempfile.mkdtemp()
atexit.register(shutil.rmtree, TMP, True)


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, cwd=TMP, **kw)


def make_certificates():
    """ca.pem and signer.p12 (password in password.txt), valid for two days."""
    Path(TMP, "password.txt").write_text("throwaway-%s" % os.getpid())
    Path(TMP, "signer.cnf").write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                       "extendedKeyUsage=codeSigning\n")
    for args in (
            ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
             "-days", "2", "-subj", "/CN=TAVOSweeper test CA",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"],
            ["req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out", "signer.csr",
             "-subj", "/CN=" + SIGNER],
            ["x509", "-req", "-in", "signer.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "signer.pem", "-days", "2", "-extfile", "signer.cnf"],
            ["pkcs12", "-export", "-out", "signer.p12", "-inkey", "signer.key", "-in", "signer.pem",
             "-certfile", "ca.pem", "-passout", "file:password.txt"]):
        run(["openssl"] + args, check=True)


def main(argv):
    exe = os.path.abspath(argv[1] if len(argv) > 1 else BUILT_EXE)
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    original = Path(exe).read_bytes()
    rep = Report()
    make_certificates()
    signed = os.path.join(OUT, "TAVOSweeper-signed.exe")

    r = run(["bash", SIGN, exe, "unsigned.exe"])
    same = Path(TMP, "unsigned.exe").read_bytes() == original
    rep.check("no certificate", r.returncode == 0 and "NOT signed" in r.stdout and same,
              "%s; the copy is %s" % (r.stdout.strip(), "the exe unchanged" if same else "changed"))

    Path(TMP, "wrong-password.txt").write_text("not-the-password")
    r = run(["bash", SIGN, "--pkcs12", "signer.p12", "--password-file", "wrong-password.txt", exe, "wrong.exe"])
    written = os.path.exists(os.path.join(TMP, "wrong.exe"))
    rep.check("wrong password", r.returncode != 0 and not written,
              "sign.sh exit %d, %s" % (r.returncode, "an output was written" if written else "no output"))

    r = run(["bash", SIGN, "--pkcs12", "signer.p12", "--password-file", "password.txt", exe, signed])
    rep.check("signing", r.returncode == 0 and os.path.isfile(signed), "sign.sh exit %d %s" % (r.returncode, r.stderr.strip()))
    if r.returncode == 0:
        v = run(["osslsigncode", "verify", "-CAfile", "ca.pem", "-in", signed])
        ok = v.returncode == 0 and "Signature verification: ok" in v.stdout and "Subject: /CN=" + SIGNER in v.stdout
        rep.check("osslsigncode verify", ok, "exit %d against the throwaway CA%s" % (
            v.returncode, "" if ok else ":\n" + v.stdout + v.stderr))
        ok = same_but_signature(signed, exe)
        rep.check("signature only", ok, "the signed copy %s the exe but for its signature and PE checksum"
                  % ("is" if ok else "is not"))
    rep.check("input unchanged", Path(exe).read_bytes() == original, os.path.relpath(exe, ROOT))
    print("%d passed, %d failed" % (rep.passed, rep.failed))
    return 1 if rep.failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
