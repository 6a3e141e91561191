#!/usr/bin/env bash
# Installs what is missing, builds TAVOSweeper.exe and takes a PNG of every
# kind of box it shows under Wine with the Japanese font into docs/dialogs/:
# start.png, folder.png, file.png, key.png, provider.png, archive.png,
# abort.png, closing.png. The demo runs on a virtual display of its own,
# answered as tests/wine/demo_by_hand.py's PERSON says, and each box is
# pictured, frame included, once its size is final, before it is answered.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/retry.sh

if [ "$(id -u)" -eq 0 ]; then bash scripts/setup.sh; fi
step "build: TAVOSweeper.exe, the simulated Windows" windows-x86-build build_exe_and_sim
taken=build/dialog-pictures
# Wine may leave a box at its dialog template's size, which cuts its buttons:
# that picture is refused, and the run is taken again.
for try in 1 2 3; do
  rm -rf "$taken"
  if bash scripts/wine-root.sh run python3 -B tests/wine/demo_by_hand.py build/windows-x86/TAVOSweeper.exe \
      --pictures "$taken"; then
    mkdir -p docs/dialogs
    cp "$taken"/*.png docs/dialogs/
    ls -l docs/dialogs
    exit 0
  fi
  echo "dialog-pictures: try $try of 3 failed" >&2
done
exit 1
