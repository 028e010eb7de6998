#!/usr/bin/env bash
# Compares the engine's sound at two commits: builds qdx2-render at each (release, in scratch git worktrees under
# build/), renders every case of the matrix with both and prints each case whose line differs, then a count per
# cell. Both sides use this tree's tools/qdx2_render.cpp, so only the engine (and the shipped presets) differ.
# A differing line is marked "ordinary" when the base render was (no bad sample, peak at most 6 dB over the
# input's), else "loud" ("hot" for the input far over full scale), and "cleared" when a line of the base render ran
# away and was cleared (lines >= 100).
#
# Usage: tools/ab.sh [--sweep] [--grid] [-j JOBS] BASE_REV [HEAD_REV] [-- qdx2-render options]
#   matrix     rates 44100 and 48000 x blocks 64 and 512 x what musicians play (drums, a sine sweep, a square
#              wave and a clipped chord, each at 0, +6 and +12 dBFS; noise at 0.5) and hot (noise at 100 after
#              0.5 s of silence)
#   --sweep    also rates 8000 to 384000 at block 512, every input (after a change to a leak, cap or coefficient)
#   --grid     instead: the short-loop grid (qdx2-render --grid, noise at 0.5, 3 s, blocks of 64) at 8, 22.05,
#              44.1, 48, 96, 192 and 384 kHz on each side: every case that peaks over 100 (40 dBFS) or whose
#              half-second RMS after the first 1.5 s passes 1 (0 dBFS)
#   -j JOBS    renders run at once (default: the number of processors)
#   HEAD_REV   default HEAD (commits only: uncommitted changes are not seen)
#   -- ...     options for every render (e.g. --seconds 5, --cases 500, --only special:, --input noise)
#
# Exit codes: 0 no difference; 1 some case differs; 2 bad command line, a build or a render failed.
set -euo pipefail

usage() {
  sed -n '/^# Usage:/,/^# Exit codes:/s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

sweep=0
grid=0
jobs=$(nproc)
revs=()
render_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sweep) sweep=1 ;;
    --grid) grid=1 ;;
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
inputs="drums+0 drums+6 drums+12 sweep+0 sweep+6 sweep+12 chord+0 chord+6 chord+12 noise hot"
cells=()
if [ "$grid" = 1 ]; then
  for rate in 384000 192000 96000 48000 44100 22050 8000; do cells+=("$rate 64 grid"); done
else
  for rate in 48000 44100; do
    for block in 64 512; do
      for input in $inputs; do cells+=("$rate $block $input"); done
    done
  done
  if [ "$sweep" = 1 ]; then
    for rate in 384000 192000 176400 96000 88200 32000 22050 16000 11025 8000; do
      for input in $inputs; do cells+=("$rate 512 $input"); done
    done
  fi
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
    if [ "$input" = grid ]; then set -- --grid --input noise --seconds 3; else set -- --input "$input"; fi
    "$scratch/bin-$side" --rate "$rate" --block "$block" "$@" "${args[@]:0:k-4}" >"$out.txt" 2>"$out.err" ||
      { echo "ab: the $side render at $rate Hz, block $block, $input failed:" >&2; tail -n 5 "$out.err" >&2; exit 255; }
  ' bash "${render_args[@]}" || { echo "ab: a render failed" >&2; exit 2; }
rendered=$SECONDS

if [ "$grid" = 1 ]; then
  # Each side's cases out of bounds: a peak over 40 dBFS, or a half second after the third over 0 dBFS RMS.
  total=0
  for side in base head; do
    for cell in "${cells[@]}"; do
      read -r rate block input <<<"$cell"
      out=$(awk -v side="$side" -v rate="$rate" '
        {
          peak = ""; n = 0; bad = 0
          for (f = 2; f <= NF; ++f) {
            if ($f ~ /^peak=/) peak = substr($f, 6) + 0
            if ($f ~ /^half=/) n = split(substr($f, 6), half, ",")
            if ($f ~ /^bad=/) bad = substr($f, 5) + 0
          }
          loud = peak > 40 || bad > 0
          for (i = 4; i <= n; ++i) if (half[i] != "-inf" && half[i] + 0 > 0) loud = 1
          if (loud) { print side " " rate " Hz: " $0; ++count }
        }
        END { printf "#%d %d\n", count, NR }' "$scratch/out/$side-$rate-$block-$input.txt")
      printf '%s\n' "$out" | grep -v '^#' || true
      read -r count cases <<<"$(printf '%s\n' "$out" | sed -n 's/^#//p')"
      printf '%7s Hz  %s: %d of %d grid cases out of bounds\n' "$rate" "$side" "$count" "$cases"
      [ "$side" = head ] && total=$((total + count))
    done
  done
  echo "ab: $total grid cases out of bounds at the head; built in $((built - started)) s, rendered in $((rendered - built)) s"
  [ "$total" = 0 ]
  exit
fi

# Every case whose line differs (a case on one side only counts too), then the count per cell.
summary=()
total=0
ordinary=0
for cell in "${cells[@]}"; do
  read -r rate block input <<<"$cell"
  name="$rate-$block-$input"
  result=$(awk -v cell="$rate Hz, block $block, $input" -v hot="$([ "$input" = hot ] && echo 1 || echo 0)" '
    function field(line, key,    f, n, parts) {
      n = split(line, parts, " ")
      for (f = 2; f <= n; ++f) if (index(parts[f], key "=") == 1) return substr(parts[f], length(key) + 2)
      return ""
    }
    FILENAME == ARGV[1] { base[$1] = $0; order[++n] = $1; next }
    { head[$1] = $0; if (!($1 in base)) order[++n] = $1 }
    END {
      differ = 0; usual = 0
      for (i = 1; i <= n; ++i) {
        k = order[i]
        b = k in base ? base[k] : k " (no such case)"
        h = k in head ? head[k] : k " (no such case)"
        if (b == h) continue
        kind = hot ? "hot" : "loud"
        if (!hot && k in base && field(b, "bad") == 0 && field(b, "peak") + 0 <= field(b, "in") + 6) { kind = "ordinary"; ++usual }
        if (k in base && field(b, "lines") != "-inf" && field(b, "lines") + 0 >= 100) kind = kind ", cleared"
        if (differ++ == 0) print "== " cell
        print "- " b
        print "+ " h "   [" kind "]"
      }
      printf "#%d %d %d\n", differ, usual, n
    }' "$scratch/out/base-$name.txt" "$scratch/out/head-$name.txt")
  printf '%s\n' "$result" | grep -v '^#' || true
  read -r differ usual cases <<<"$(printf '%s\n' "$result" | sed -n 's/^#//p')"
  summary+=("$(printf '%7s Hz  block %3s  %-8s  %d of %d cases differ, %d of them ordinary' "$rate" "$block" "$input" \
    "$differ" "$cases" "$usual")")
  total=$((total + differ))
  ordinary=$((ordinary + usual))
done
echo "== per cell"
printf '%s\n' "${summary[@]}"
echo "ab: $total differences, $ordinary of them ordinary; built in $((built - started)) s, rendered ${#cells[@]} cells in $((rendered - built)) s"
[ "$total" = 0 ]
