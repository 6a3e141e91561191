#!/usr/bin/env bash
# How much of the product a fuzz corpus reaches: replays every input of
# CORPUS through the whole-run target built with clang's source-based
# coverage (the fuzz project with FUZZ_COVERAGE, in BUILD), then prints
# llvm-cov's report for the product's own files.
#
#   tests/fuzz/coverage.sh CORPUS [BUILD]      BUILD defaults to build/fuzz-coverage
set -euo pipefail
cd "$(dirname "$0")/../.."

corpus=${1:?usage: tests/fuzz/coverage.sh CORPUS [BUILD]}
build=${2:-build/fuzz-coverage}
cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DFUZZ_COVERAGE=ON >/dev/null
cmake --build "$build" --target fuzz_whole_run >/dev/null

rm -f "$build/replay.profraw"
LLVM_PROFILE_FILE=$build/replay.profraw "$build/fuzz_whole_run" -runs=0 "$corpus" >"$build/replay.log" 2>&1
llvm-profdata-14 merge -sparse "$build/replay.profraw" -o "$build/replay.profdata"
# The product's folders, as copied for the build.
llvm-cov-14 report "$build/fuzz_whole_run" -instr-profile="$build/replay.profdata" \
  "$build"/src/{app,ui,log,registry,files,text}
echo "coverage: $(find "$corpus" -type f | wc -l) inputs replayed; details: llvm-cov-14 show $build/fuzz_whole_run -instr-profile=$build/replay.profdata"
