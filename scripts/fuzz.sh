#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the libFuzzer targets of fuzz/ (clang) in build-fuzz and runs each on its seed corpus for
# FUZZ_SECONDS seconds (30 by default). A crash fails the run; the input that caused it is left in
# build-fuzz/artifacts, to be added to fuzz/corpus/<target>/ and to the tests of its unit.
set -euo pipefail
cd "$(dirname "$0")/.."
TANDRIL_CLANG=1 scripts/deps.sh
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DTANDRIL_FUZZ=ON -DTANDRIL_BUILD_TESTS=OFF "$@"
cmake --build build-fuzz --target fuzz_all -j"$(nproc)"

# The symbolizer of the compiler's own version, beside it, or else the one on the PATH.
symbolizer=$(dirname "$(readlink -f "$(command -v clang++)")")/llvm-symbolizer
[ -x "$symbolizer" ] || symbolizer=$(command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="$symbolizer"
mkdir -p build-fuzz/artifacts
status=0
for seeds in fuzz/corpus/*/; do
    target=$(basename "$seeds")
    # New inputs go to a scratch corpus in the build folder; the seeds stay as committed.
    mkdir -p "build-fuzz/corpus/$target"
    echo "== fuzz_$target"
    log="build-fuzz/$target.log"
    if build-fuzz/fuzz/"fuzz_$target" -max_total_time="${FUZZ_SECONDS:-30}" -print_final_stats=1 \
        -artifact_prefix="build-fuzz/artifacts/$target-" "build-fuzz/corpus/$target" "$seeds" \
        > "$log" 2>&1; then
        grep -E '^(stat::number_of_executed_units|Done)' "$log" || true
    else
        tail -n 80 "$log"
        echo "fuzz_$target failed"
        status=1
    fi
done
exit $status
