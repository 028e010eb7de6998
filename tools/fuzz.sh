#!/usr/bin/env bash
# Fuzzes one of the targets under tests/fuzz with clang's libFuzzer (AddressSanitizer and UBSan on).
#
# Usage: tools/fuzz.sh TARGET [SECONDS [OPTION...]]   fuzz TARGET (e.g. vst2_chunk or fuzz_vst2_chunk) for SECONDS
#                                                     (600); further options go to libFuzzer (-fork=2: two workers)
#        tools/fuzz.sh --build                        only build every target
#        tools/fuzz.sh --list                         list the targets
#
# Builds in build/fuzz (its own folder: every library is instrumented for coverage). Starts from the seed corpus
# tests/fuzz/corpus/TARGET (for editor also the shipped GUI scripts, as tests/fuzz/CMakeLists.txt names them), which
# it never changes; new inputs go to build/fuzz/corpus-new/TARGET and findings
# (crash-*, leak-*, timeout-*, oom-*) to build/fuzz/findings/TARGET. A finding's input belongs in
# tests/fuzz/findings/TARGET once it is fixed: the test suite replays those. libFuzzer's final statistics
# (executions, coverage) end the output.
set -euo pipefail
cd "$(dirname "$0")/.."

targets() { for f in tests/fuzz/fuzz_*.cpp; do f=${f##*/fuzz_}; echo "${f%.cpp}"; done; }

case "${1:-}" in
  "" | -h | --help)
    sed -n '4,8p' "$0" | sed 's/^# \{0,1\}//'
    exit 2 ;;
  --list)
    targets
    exit 0 ;;
esac

# The build's packages and clang with its libFuzzer runtime (Debian's clang and libclang-rt-<version>-dev), which
# ./run.sh and ./test.sh do not install. Installing needs root or sudo; without either deps.sh names what is missing.
if ! ./tools/deps.sh --fuzz; then
  missing=$(./tools/deps.sh --fuzz --missing 2>/dev/null || true)
  if [ -n "$missing" ]; then
    echo "fuzz.sh: these packages are not installed: $missing;" \
      "tools/deps.sh --fuzz installs them (as root or with sudo)" >&2
  else
    echo "fuzz.sh: tools/deps.sh --fuzz failed (its messages above say why)" >&2
  fi
  exit 1
fi

build=build/fuzz
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQDX2_SANITIZE=ON -DQDX2_FUZZ=ON \
    -DQDX2_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" >/dev/null
fi

if [ "$1" = "--build" ]; then
  all=()
  for t in $(targets); do all+=("fuzz_$t"); done
  cmake --build "$build" --target "${all[@]}"
  exit 0
fi

name=${1#fuzz_}
seconds=${2:-600}
shift $(($# < 2 ? $# : 2))
if [ ! -f "tests/fuzz/fuzz_$name.cpp" ]; then
  echo "fuzz.sh: no target '$name'; the targets are:" >&2
  targets >&2
  exit 2
fi
cmake --build "$build" --target "fuzz_$name"

new_inputs="$build/corpus-new/$name"
findings="$build/findings/$name"
mkdir -p "$new_inputs" "$findings"
seeds=("tests/fuzz/corpus/$name")
if [ "$name" = editor ]; then
  seeds+=(data/QDX2.data/Data/Scripts)
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# A single input may run a preset script to its instruction budget: allow it 30 s before calling it a hang.
# The targets' own standard output (diagnostics the product prints there) is closed; libFuzzer reports on stderr.
exec "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -close_fd_mask=1 \
  -print_final_stats=1 -artifact_prefix="$findings/" "$@" "$new_inputs" "${seeds[@]}"
