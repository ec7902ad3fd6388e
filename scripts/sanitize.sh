#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds Tandril with AddressSanitizer and UndefinedBehaviorSanitizer (clang) in build-asan and runs
# every test headless. Any sanitizer report, in a test or in a stand-in service a test started,
# fails the run. Extra arguments go to the CMake configuration.
set -euo pipefail
cd "$(dirname "$0")/.."
TANDRIL_CLANG=1 scripts/deps.sh
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTANDRIL_SANITIZE=ON "$@"
cmake --build build-asan -j"$(nproc)"

# Every process writes its reports to a file of its own here, so a report of a child process that
# its test does not look at still counts.
reports="$PWD/build-asan/sanitizer-reports"
rm -rf "$reports" && mkdir -p "$reports"
# The symbolizer of the compiler's own version, beside it, or else the one on the PATH.
symbolizer=$(dirname "$(readlink -f "$(command -v clang++)")")/llvm-symbolizer
[ -x "$symbolizer" ] || symbolizer=$(command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"

status=0
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$(nproc)") || status=1
if compgen -G "$reports/*" > /dev/null; then
    echo "Sanitizer reports:"
    for report in "$reports"/*; do
        echo "== $report"
        cat "$report"
    done
    status=1
fi
exit $status
