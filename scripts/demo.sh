#!/usr/bin/env bash
# Installs what is missing, builds TAVOSweeper.exe and runs it under Wine
# against a demo machine that holds a complete leftover install of the
# product. With a display the dialogs are yours to answer; without one every
# question is answered with Yes. Reports each box and its answer, the log the
# run wrote and what is left.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/retry.sh

if [ "$(id -u)" -eq 0 ]; then bash scripts/setup.sh; fi
# One line; cmake's and ninja's output goes to build/setup-logs/ (step in
# scripts/retry.sh), so that the run below is what the screen shows.
step "build: TAVOSweeper.exe, the simulated Windows" windows-x86-build build_exe_and_sim
echo "Running build/windows-x86/TAVOSweeper.exe (what users get) under Wine as on 64-bit Windows."
exec bash scripts/wine-root.sh run python3 tests/wine/demo.py build/windows-x86/TAVOSweeper.exe "$@"
