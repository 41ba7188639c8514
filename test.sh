#!/usr/bin/env bash
# Installs what is missing, builds every target with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh --tests

BUILD_DIR=build-test
JOBS=$(nproc)
# clang builds this tree: at -O0 with the sanitizers it compiles the heavy
# units in about half the time g++ takes, and it builds the query decoder's
# libFuzzer target alongside the tests. ./run.sh's release tree and the
# benchmark trees stay on g++ (CI builds one with warnings as errors), so
# both compilers build the programs that run. Our code is warning-free here:
# a warning fails the build.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$JOBS"

# The query decoder meets libFuzzer for a bounded time, beside the tests:
# any crash or sanitizer report found on request text fails the run.
FUZZ_DIR="$BUILD_DIR/fuzz"
mkdir -p "$FUZZ_DIR/corpus"
"$BUILD_DIR/platform/web/query_decoder_fuzz" -max_total_time=20 -max_len=512 \
  "$FUZZ_DIR/corpus" >"$FUZZ_DIR/fuzz.log" 2>&1 &
FUZZ_PID=$!

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Two tests more than cores: many wait on databases, processes and the
# browser, and the cores would idle meanwhile. A browser test runs a
# Chromium, the web host and the service at once: with one for every two
# cores (at least two) each runs near the speed it has alone, where twice as
# many side by side each took twice as long and the longest of them set the
# length of the whole run.
BROWSERS=$((JOBS / 2 > 2 ? JOBS / 2 : 2))
printf '{"version":{"major":1,"minor":0},"local":[{"browser":[{"id":"0","slots":%d}]}]}\n' \
  "$BROWSERS" >"$PWD/$BUILD_DIR/test-resources.json"
TESTS_STATUS=0
# The load tests (label "load") measure the host against a yardstick of
# their own run, alone: that means something in an optimized tree only,
# where CI runs them (.ci/run), not beside the rest of this sanitized run.
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$((JOBS + 2))" --timeout 600 -LE load \
  --resource-spec-file "$PWD/$BUILD_DIR/test-resources.json" || TESTS_STATUS=$?

if ! wait "$FUZZ_PID"; then
  tail -n 40 "$FUZZ_DIR/fuzz.log"
  echo "query decoder fuzzing found a failure (see $FUZZ_DIR/fuzz.log)"
  exit 1
fi
echo "query decoder fuzzing: $(grep '^Done' "$FUZZ_DIR/fuzz.log"), no failure"
exit "$TESTS_STATUS"
