#!/usr/bin/env bash
# Static analysis of the product code: clang-tidy with the checks in
# .clang-tidy and cppcheck with the settings below. Both must report nothing.
# Uses the host build's compile_commands.json (configure the host preset first).
set -uo pipefail
cd "$(dirname "$0")/../.."

# The list between "set(TAVO_PRODUCT_SOURCES" and its ")".
sources=$(sed -n '/^set(TAVO_PRODUCT_SOURCES/,/)/{/[()]/d;p}' cmake/sources.cmake)

# clang has no code page 932 execution charset (the literals' bytes do not
# matter to the analysis), and its analyzer misreads va_list under the
# sanitizers: both flags are dropped from a copy of the database.
mkdir -p build/lint
sed -E 's/ -fexec-charset=CP932| -fsanitize=address,undefined| -fno-sanitize-recover=all//g' \
  build/host/compile_commands.json > build/lint/compile_commands.json

failed=0
echo "-- clang-tidy"
: > build/lint/clang-tidy.txt
for source in $sources; do
  clang-tidy --quiet -p build/lint "$source" >> build/lint/clang-tidy.txt 2>&1
done
if grep -E "(warning|error):" build/lint/clang-tidy.txt; then
  failed=$((failed + 1))
fi

echo "-- cppcheck"
# The Win32 names come from platform/sim/wintypes.h on the host build.
if ! cppcheck --quiet --error-exitcode=1 --std=c++17 --language=c++ \
    --enable=warning,performance,portability --inline-suppr \
    -I . -I platform/sim $sources; then
  failed=$((failed + 1))
fi

echo "lint: $((2 - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
