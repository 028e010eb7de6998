#!/usr/bin/env bash
# Compares the engine's sound at two commits: builds qdx2-render at each (release, in scratch git worktrees under
# build/), renders every case of the matrix with both and prints each case whose line differs, then a count per
# cell. Both sides use this tree's tools/qdx2_render.cpp, so only the engine (and the shipped presets) differ.
#
# Usage: tools/ab.sh [--sweep] [-j JOBS] BASE_REV [HEAD_REV] [-- qdx2-render options]
#   matrix     rates 44100 and 48000 x blocks 64 and 512 x inputs noise and hot
#   --sweep    also rates 8000 to 384000 at block 512, both inputs (after a change to a leak, cap or coefficient)
#   -j JOBS    renders run at once (default: the number of processors)
#   HEAD_REV   default HEAD (commits only: uncommitted changes are not seen)
#   -- ...     options for every render (e.g. --seconds 5, --cases 500, --only special:)
#
# Exit codes: 0 no difference; 1 some case differs; 2 bad command line, a build or a render failed.
set -euo pipefail

usage() {
  sed -n '/^# Usage:/,/^# Exit codes:/s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

sweep=0
jobs=$(nproc)
revs=()
render_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sweep) sweep=1 ;;
    -j) [ $# -ge 2 ] || usage; jobs=$2; shift ;;
    --) shift; render_args=("$@"); break ;;
    -*) usage ;;
    *) revs+=("$1") ;;
  esac
  shift
done
if [ ${#revs[@]} -lt 1 ] || [ ${#revs[@]} -gt 2 ] || ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  usage
fi

top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
base=$(git -C "$top" rev-parse --verify --quiet "${revs[0]}^{commit}") || { echo "ab: no commit ${revs[0]}" >&2; exit 2; }
head=$(git -C "$top" rev-parse --verify --quiet "${revs[1]:-HEAD}^{commit}") || { echo "ab: no commit ${revs[1]}" >&2; exit 2; }

mkdir -p "$top/build"
scratch=$(mktemp -d "$top/build/ab.XXXXXX")
worktrees=()
cleanup() {
  for w in "${worktrees[@]}"; do
    git -C "$top" worktree remove --force "$w" >/dev/null 2>&1 || true
  done
  rm -rf "$scratch"
  git -C "$top" worktree prune >/dev/null 2>&1 || true
}
trap cleanup EXIT
trap 'exit 2' INT TERM

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$top}
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# Builds qdx2-render at a commit into $scratch/bin-<name>; this tree's renderer source goes in (a commit that
# predates the tool gets its build lines too).
build_side() {
  local name=$1 rev=$2 tree="$scratch/src-$1"
  git -C "$top" worktree add --detach --quiet "$tree" "$rev"
  worktrees+=("$tree")
  cp "$top/tools/qdx2_render.cpp" "$tree/tools/qdx2_render.cpp"
  if ! grep -q 'qdx2-render' "$tree/tools/CMakeLists.txt"; then
    sed -n '/^add_executable(qdx2-render /,/^target_compile_definitions(qdx2-render /p' \
      "$top/tools/CMakeLists.txt" >>"$tree/tools/CMakeLists.txt"
  fi
  local log="$scratch/build-$name.log"
  if ! { cmake -S "$tree" -B "$tree/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQDX2_TESTS=OFF \
           -DQDX2_BENCH=OFF "${launcher[@]}" &&
         cmake --build "$tree/build/release" -j4 --target qdx2-render; } >"$log" 2>&1; then
    echo "ab: building qdx2-render at $rev failed; the end of its log:" >&2
    tail -n 30 "$log" >&2
    exit 2
  fi
  if grep -q 'warning:' "$log"; then
    echo "ab: the build at $rev warns:" >&2
    grep -A3 'warning:' "$log" >&2
  fi
  cp "$tree/build/release/tools/qdx2-render" "$scratch/bin-$name"
}

started=$SECONDS
echo "ab: base ${revs[0]} = ${base:0:12}, head ${revs[1]:-HEAD} = ${head:0:12}"
build_side base "$base"
if [ "$head" = "$base" ]; then
  cp "$scratch/bin-base" "$scratch/bin-head"
else
  build_side head "$head"
fi
built=$SECONDS
echo "ab: built both in $((built - started)) s"

# The cells: rate block input.
cells=()
for rate in 48000 44100; do
  for block in 64 512; do
    for input in noise hot; do cells+=("$rate $block $input"); done
  done
done
if [ "$sweep" = 1 ]; then
  for rate in 384000 192000 176400 96000 88200 32000 22050 16000 11025 8000; do
    for input in noise hot; do cells+=("$rate 512 $input"); done
  done
fi

mkdir -p "$scratch/out"
export scratch
# shellcheck disable=SC2016 # the script given to bash -c expands its own variables
printf '%s\n' "${cells[@]}" |
  while read -r rate block input; do
    for side in base head; do printf '%s %s %s %s\n' "$side" "$rate" "$block" "$input"; done
  done |
  sort -k2,2nr -s | # the highest rates take longest: they start first, so the parallel runs end together
  xargs -P "$jobs" -L 1 bash -c '
    # The render options come first, the cell last (xargs appends it).
    args=("$@"); k=${#args[@]}
    side=${args[k-4]} rate=${args[k-3]} block=${args[k-2]} input=${args[k-1]}
    out="$scratch/out/$side-$rate-$block-$input"
    "$scratch/bin-$side" --rate "$rate" --block "$block" --input "$input" "${args[@]:0:k-4}" >"$out.txt" 2>"$out.err" ||
      { echo "ab: the $side render at $rate Hz, block $block, $input failed:" >&2; tail -n 5 "$out.err" >&2; exit 255; }
  ' bash "${render_args[@]}" || { echo "ab: a render failed" >&2; exit 2; }
rendered=$SECONDS

# Every case whose line differs (a case on one side only counts too), then the count per cell.
summary=()
total=0
for cell in "${cells[@]}"; do
  read -r rate block input <<<"$cell"
  name="$rate-$block-$input"
  result=$(awk -v cell="$rate Hz, block $block, $input" '
    FILENAME == ARGV[1] { base[$1] = $0; order[++n] = $1; next }
    { head[$1] = $0; if (!($1 in base)) order[++n] = $1 }
    END {
      differ = 0
      for (i = 1; i <= n; ++i) {
        k = order[i]
        b = k in base ? base[k] : k " (no such case)"
        h = k in head ? head[k] : k " (no such case)"
        if (b == h) continue
        if (differ++ == 0) print "== " cell
        print "- " b
        print "+ " h
      }
      printf "#%d %d\n", differ, n
    }' "$scratch/out/base-$name.txt" "$scratch/out/head-$name.txt")
  printf '%s\n' "$result" | grep -v '^#' || true
  read -r differ cases <<<"$(printf '%s\n' "$result" | sed -n 's/^#//p')"
  summary+=("$(printf '%7s Hz  block %3s  %-5s  %d of %d cases differ' "$rate" "$block" "$input" "$differ" "$cases")")
  total=$((total + differ))
done
echo "== per cell"
printf '%s\n' "${summary[@]}"
echo "ab: $total differences; built in $((built - started)) s, rendered ${#cells[@]} cells in $((rendered - built)) s"
[ "$total" = 0 ]
