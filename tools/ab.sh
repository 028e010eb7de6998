#!/usr/bin/env bash
# Compares the engine's sound at two commits (or three): builds qdx2-render at each (release, in scratch git
# worktrees under build/, kept in build/ab-cache/ per commit and renderer source), renders every case of the matrix
# with each and prints each case whose line differs, then a count per cell. Every side uses this tree's
# tools/qdx2_render.cpp, so only the engine (and the shipped presets) differ.
# A differing line is marked "ordinary" when the base render was (no bad sample, peak at most 6 dB over the
# input's), else "loud" ("hot" for the input far over full scale), and "cleared" when a line of the base render ran
# away and was cleared (lines >= 100).
#
# Usage: tools/ab.sh [--sweep] [--grid] [--search N] [--also REV] [--inputs LIST] [--rates LIST] [--blocks LIST]
#                    [--windows S] [--classify] [--keep DIR] [-j JOBS] BASE_REV [HEAD_REV] [-- qdx2-render options]
#   matrix     rates 44100 and 48000 x blocks 64 and 512 x what musicians play (drums, a sine sweep, a square
#              wave and a clipped chord, each at 0, +6 and +12 dBFS; noise at 0.5) and hot (noise at 100 after
#              0.5 s of silence)
#   --sweep    also rates 8000 to 384000 at block 512, every input (after a change to a leak, cap or coefficient)
#   --grid     instead: the short-loop grid (qdx2-render --grid, noise at 0.5, 3 s, blocks of 64) at 8, 11.025,
#              22.05, 44.1, 48, 88.2, 96, 192 and 384 kHz on each side: every case that peaks over 100 (40 dBFS)
#              or whose half-second RMS after the first 1.5 s passes 1 (0 dBFS); then per rate and side the
#              largest start-up peak (the first 1.5 s) and the largest half-second RMS after 1.5 s
#   --search N instead: N random states of loops whose stages move (qdx2-render --search: SideBand, Phaser,
#              filters on top-rate LFOs, notes, automation every block; each at its own rate and host block), with
#              each input (default: drums+0, bass+0, vocal+0, burst): per render the head's peak over the base's
#              (and also's over the base's): the largest ones with their settings and a command that renders them,
#              and how many pass 3 dB
#   --also REV a third side, rendered in the same run: every render that differs from BASE on the head or on REV
#              is printed on all three sides ("-" base, "+" head, ">" REV); the grid summary shows REV too
#   --inputs L the matrix's inputs instead of the default (space- or comma-separated qdx2-render inputs, e.g.
#              "drums-stop,noise-stop" with -- --seconds 12)
#   --rates L, --blocks L  the matrix's rates and host blocks instead of 44100,48000 and 64,512 (--rates: the
#              grid's rates too)
#   --windows S  every render also gives the RMS of every S seconds: each render that differs says its peak's
#              change and the largest change of a window (head against base)
#   --classify after the matrix, every state with a render that differs is rendered once more on each side with
#              the drums stopping (drums-stop at 44.1 kHz, blocks of 512, 10 s): whether it decays, sings by
#              itself (RMS over -40 dBFS in the last 2 s) on each side; with --also, whether REV's render that
#              differs bursts (peaks over 6 dB above its input or holds a bad sample)
#   --keep DIR every render's line is kept in DIR (one file per side and cell: SIDE-RATE-BLOCK-INPUT.txt)
#   -j JOBS    renders run at once (default: the number of processors)
#   HEAD_REV   default HEAD (commits only: uncommitted changes are not seen)
#   -- ...     options for every render (e.g. --seconds 5, --cases 500, --only special:, --reset-at 1)
# At the end: per side, how many renders peak over 100 (40 dBFS, or hold a bad sample) and how many come within
# 60 dB of the largest float (710.6 dBFS, or hold a bad sample); with --also, the renders over 100 at the head
# whose REV render was not (the hot input, itself at 100, left out).
#
# Exit codes: 0 no difference between BASE and HEAD (the grid: no head case out of bounds; the search: no head
# render more than 3 dB over the base's); 1 some case differs (out of bounds, over); 2 bad command line, a build or
# a render failed.
set -euo pipefail

usage() {
  sed -n '/^# Usage:/,/^# Exit codes:/s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

sweep=0
grid=0
search=0
windows=
classify=0
inputs_given=0
also_rev=
jobs=$(nproc)
revs=()
render_args=()
matrix_inputs="drums+0 drums+6 drums+12 sweep+0 sweep+6 sweep+12 chord+0 chord+6 chord+12 noise hot"
matrix_rates="48000 44100"
matrix_blocks="64 512"
rates_given=0
keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --sweep) sweep=1 ;;
    --grid) grid=1 ;;
    --search) [ $# -ge 2 ] && [[ "$2" =~ ^[1-9][0-9]*$ ]] || usage; search=$2; shift ;;
    --windows) [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]*\.?[0-9]+$ ]] || usage; windows=$2; shift ;;
    --classify) classify=1 ;;
    --also) [ $# -ge 2 ] || usage; also_rev=$2; shift ;;
    --inputs) [ $# -ge 2 ] || usage; matrix_inputs=${2//,/ }; inputs_given=1; shift ;;
    --rates) [ $# -ge 2 ] || usage; matrix_rates=${2//,/ }; rates_given=1; shift ;;
    --blocks) [ $# -ge 2 ] || usage; matrix_blocks=${2//,/ }; shift ;;
    --keep) [ $# -ge 2 ] || usage; keep=$2; shift ;;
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
for value in $matrix_rates $matrix_blocks; do [[ "$value" =~ ^[1-9][0-9]*$ ]] || usage; done
for value in $matrix_inputs; do [[ "$value" =~ ^[a-z][a-z0-9+@.-]*$ ]] || usage; done
if [ -z "$matrix_inputs" ] || [ -z "$matrix_rates" ] || [ -z "$matrix_blocks" ]; then usage; fi
if [ "$search" != 0 ] && [ "$inputs_given" = 0 ]; then matrix_inputs="drums+0 bass+0 vocal+0 burst"; fi
[ -n "$windows" ] && render_args+=(--windows "$windows")

top=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit_of() { git -C "$top" rev-parse --verify --quiet "$1^{commit}" || { echo "ab: no commit $1" >&2; exit 2; }; }
base=$(commit_of "${revs[0]}")
head=$(commit_of "${revs[1]:-HEAD}")
sides="base head"
if [ -n "$also_rev" ]; then
  also=$(commit_of "$also_rev")
  sides="base head also"
fi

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

# A built renderer is kept per engine and renderer source (with its build lines): a later run with the same ones
# takes it from there. The engine is a commit's files but for tests/, tools/ and documents: two commits that differ
# only there share their renderer.
cache="$top/build/ab-cache"
engine_key() {
  git -C "$top" ls-tree -r "$1" | grep -v -E $'\t(tests/|tools/|.*\\.md$)' | sha1sum | cut -c1-12
}
source_key=$({ cat "$top/tools/qdx2_render.cpp"
               sed -n '/^add_executable(qdx2-render /,/^target_compile_definitions(qdx2-render /p' \
                 "$top/tools/CMakeLists.txt"; } | sha1sum | cut -c1-12)

# Builds qdx2-render at a commit into $scratch/bin-<name>; this tree's renderer source goes in (a commit that
# predates the tool gets its build lines too).
build_side() {
  local name=$1 rev=$2 tree="$scratch/src-$1" kept
  kept="$cache/$(engine_key "$rev")-$source_key"
  # The commit's shipped presets, which its renders load (a kept renderer's own path to them is gone).
  mkdir -p "$scratch/presets-$name"
  git -C "$top" archive "$rev" data/QDX2.data/Presets/QDX2 | tar -x -C "$scratch/presets-$name" --strip-components=4
  if [ -x "$kept/qdx2-render" ]; then
    cp "$kept/qdx2-render" "$scratch/bin-$name"
    echo "ab: $name ${rev:0:12} from $kept"
    return
  fi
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
  mkdir -p "$kept"
  cp "$scratch/bin-$name" "$kept/qdx2-render.new" && mv "$kept/qdx2-render.new" "$kept/qdx2-render"
}

started=$SECONDS
echo "ab: base ${revs[0]} = ${base:0:12}, head ${revs[1]:-HEAD} = ${head:0:12}${also_rev:+, also $also_rev = ${also:0:12}}"
build_side base "$base"
if [ "$head" = "$base" ]; then
  cp "$scratch/bin-base" "$scratch/bin-head"
  cp -r "$scratch/presets-base" "$scratch/presets-head"
else
  build_side head "$head"
fi
if [ -n "$also_rev" ]; then
  build_side also "$also"
fi
built=$SECONDS
echo "ab: built in $((built - started)) s"

# The cells: rate block input (the grid's input names the cutoff its part renders, so its parts run side by side).
cells=()
grid_rates="384000 192000 96000 88200 48000 44100 22050 11025 8000"
[ "$rates_given" = 1 ] && grid_rates=$matrix_rates
grid_cutoffs="150 100 60"
search_parts=16
if [ "$grid" = 1 ]; then
  for rate in $grid_rates; do
    for cutoff in $grid_cutoffs; do cells+=("$rate 64 grid-cut$cutoff"); done
  done
elif [ "$search" != 0 ]; then
  for ((part = 0; part < search_parts; ++part)); do cells+=("44100 512 search-$part"); done
else
  for rate in $matrix_rates; do
    for block in $matrix_blocks; do
      for input in $matrix_inputs; do cells+=("$rate $block $input"); done
    done
  done
  if [ "$sweep" = 1 ]; then
    for rate in 384000 192000 176400 96000 88200 32000 22050 16000 11025 8000; do
      for input in $matrix_inputs; do cells+=("$rate 512 $input"); done
    done
  fi
fi

mkdir -p "$scratch/out"
search_inputs=${matrix_inputs// /,}
export scratch search search_parts search_inputs
# shellcheck disable=SC2016 # the script given to bash -c expands its own variables
printf '%s\n' "${cells[@]}" |
  while read -r rate block input; do
    for side in $sides; do printf '%s %s %s %s\n' "$side" "$rate" "$block" "$input"; done
  done |
  sort -k2,2nr -s | # the highest rates take longest: they start first, so the parallel runs end together
  xargs -P "$jobs" -L 1 bash -c '
    # The render options come first, the cell last (xargs appends it).
    args=("$@"); k=${#args[@]}
    side=${args[k-4]} rate=${args[k-3]} block=${args[k-2]} input=${args[k-1]}
    out="$scratch/out/$side-$rate-$block-$input"
    case "$input" in
      grid-cut*) set -- --grid --input noise --seconds 3 --only "-${input#grid-}" ;;
      search-*) set -- --search "$search" --part "${input#search-}/$search_parts" --input "$search_inputs" ;;
      *) set -- --input "$input" ;;
    esac
    "$scratch/bin-$side" --rate "$rate" --block "$block" --presets "$scratch/presets-$side" "$@" "${args[@]:0:k-4}" \
      >"$out.txt" 2>"$out.err" ||
      { echo "ab: the $side render at $rate Hz, block $block, $input failed:" >&2; tail -n 5 "$out.err" >&2; exit 255; }
  ' bash "${render_args[@]}" || { echo "ab: a render failed" >&2; exit 2; }
rendered=$SECONDS
if [ -n "$keep" ]; then
  if ! { mkdir -p "$keep" && cp "$scratch"/out/*.txt "$keep"/; }; then
    echo "ab: cannot keep the renders in $keep" >&2
    exit 2
  fi
fi

# Per side: renders over 100 (40 dBFS) and within 60 dB of the largest float (3.4e38, 770.6 dBFS), a bad sample
# counting as both; with also, the head renders over 100 whose also render was not. The hot input (noise at 100)
# is left out.
peak_counts() {
  local side
  for side in $sides; do
    find "$scratch/out" -name "$side-*.txt" ! -name '*-hot.txt' -exec cat {} + | awk -v side="$side" '
      {
        peak = -1000; bad = 0
        for (f = 2; f <= NF; ++f) {
          if ($f ~ /^peak=/) peak = substr($f, 6); if (peak == "-inf") peak = -1000
          if ($f ~ /^bad=/) bad = substr($f, 5) + 0
        }
        if (peak + 0 > 40 || bad > 0) ++over
        if (peak + 0 > 710.6 || bad > 0) ++near
      }
      END { printf "ab: %-4s %d of %d renders peak over 100 (40 dBFS), %d within 60 dB of the largest float\n", side, over, NR, near }'
  done
  if [ -n "$also_rev" ]; then
    local cell name
    for cell in "${cells[@]}"; do
      read -r rate block input <<<"$cell"
      [ "$input" = hot ] && continue
      name="$rate-$block-$input"
      awk -v cell="$rate Hz, block $block, $input" '
        function over(line,    f, n, parts, peak, bad) {
          n = split(line, parts, " "); peak = -1000; bad = 0
          for (f = 2; f <= n; ++f) {
            if (parts[f] ~ /^peak=/) { peak = substr(parts[f], 6); if (peak == "-inf") peak = -1000 }
            if (parts[f] ~ /^bad=/) bad = substr(parts[f], 5) + 0
          }
          return peak + 0 > 40 || bad > 0
        }
        FILENAME == ARGV[1] { alsoOver[$1] = over($0); next }
        over($0) && !alsoOver[$1] { print "over 100 at the head, not at also: " cell ": " $0 }
      ' "$scratch/out/also-$name.txt" "$scratch/out/head-$name.txt"
    done | { grep . || echo "ab: no head render over 100 where also's was not"; }
  fi
}

if [ "$grid" = 1 ]; then
  # Each side's cases out of bounds: a peak over 40 dBFS, or a half second after the third over 0 dBFS RMS; then
  # per rate the largest start-up peak (half seconds 1-3) and the largest half second RMS after them.
  total=0
  summary=()
  for rate in $grid_rates; do
    for side in $sides; do
      out=$(for cutoff in $grid_cutoffs; do cat "$scratch/out/$side-$rate-64-grid-cut$cutoff.txt"; done | awk -v side="$side" -v rate="$rate" '
        {
          peak = ""; n = 0; bad = 0; m = 0
          for (f = 2; f <= NF; ++f) {
            if ($f ~ /^peak=/) peak = substr($f, 6) + 0
            if ($f ~ /^half=/) n = split(substr($f, 6), half, ",")
            if ($f ~ /^hpeak=/) m = split(substr($f, 7), hpeak, ",")
            if ($f ~ /^bad=/) bad = substr($f, 5) + 0
          }
          loud = peak > 40 || bad > 0
          for (i = 4; i <= n; ++i) if (half[i] != "-inf" && half[i] + 0 > 0) loud = 1
          if (loud) { print side " " rate " Hz: " $0; ++count }
          for (i = 1; i <= 3 && i <= m; ++i)
            if (hpeak[i] != "-inf" && (start == "" || hpeak[i] + 0 > start)) { start = hpeak[i] + 0; startCase = $1 }
          for (i = 4; i <= n; ++i)
            if (half[i] != "-inf" && (late == "" || half[i] + 0 > late)) { late = half[i] + 0; lateCase = $1 }
        }
        END {
          printf "#%d %d %s %s %s %s\n", count, NR, start == "" ? "-inf" : start, startCase == "" ? "-" : startCase,
                 late == "" ? "-inf" : late, lateCase == "" ? "-" : lateCase
        }')
      printf '%s\n' "$out" | grep -v '^#' || true
      read -r count cases start start_case late late_case <<<"$(printf '%s\n' "$out" | sed -n 's/^#//p')"
      printf '%7s Hz  %s: %d of %d grid cases out of bounds\n' "$rate" "$side" "$count" "$cases"
      summary+=("$(printf '%7s Hz  %-4s  start-up peak %7s dBFS (%9.3g) %-38s  RMS after 1.5 s %6s dBFS (%.3g) %s' \
        "$rate" "$side" "$start" "$(awk -v d="$start" 'BEGIN { print d == "-inf" ? 0 : 10 ^ (d / 20) }')" "${start_case#grid:}" \
        "$late" "$(awk -v d="$late" 'BEGIN { print d == "-inf" ? 0 : 10 ^ (d / 20) }')" "${late_case#grid:}")")
      [ "$side" = head ] && total=$((total + count))
    done
  done
  echo "== per rate: the largest start-up peak (the first 1.5 s) and half-second RMS after 1.5 s, and their cases"
  printf '%s\n' "${summary[@]}"
  peak_counts
  echo "ab: $total grid cases out of bounds at the head; built in $((built - started)) s, rendered in $((rendered - built)) s"
  [ "$total" = 0 ]
  exit
fi

if [ "$search" != 0 ]; then
  # Per render, the head's peak over the base's (and also's over the base's); a bad sample counts as 1000 dB.
  for side in $sides; do cat "$scratch"/out/"$side"-*-search-*.txt >"$scratch/search-$side.txt"; done
  also_file=/dev/null
  [ -n "$also_rev" ] && also_file="$scratch/search-also.txt"
  command="tools/ab.sh --search $search --inputs INPUT ${revs[0]} ${revs[1]:-HEAD}${also_rev:+ --also $also_rev} -- --exact CASE${render_args[*]:+ ${render_args[*]}}"
  awk -v three="$([ -n "$also_rev" ] && echo 1 || echo 0)" -v command="$command" '
    function level(line,    f, n, parts, peak, bad) {
      n = split(line, parts, " "); peak = -200; bad = 0
      for (f = 2; f <= n; ++f) {
        if (parts[f] ~ /^peak=/) { peak = substr(parts[f], 6); if (peak == "-inf") peak = -200 }
        if (parts[f] ~ /^bad=/) bad = substr(parts[f], 5) + 0
      }
      return bad > 0 ? 1000 : peak + 0
    }
    FILENAME == ARGV[1] { base[$1] = level($0); next }
    FILENAME == ARGV[2] { head[$1] = level($0); order[++n] = $1; next }
    { also[$1] = level($0) }
    END {
      for (i = 1; i <= n; ++i) {
        k = order[i]
        if (!(k in base)) { print "ab: no base render of " k; continue }
        split(k, parts, "|"); state = parts[1]; states[state] = 1
        if (head[k] - base[k] > 3) { ++over; overStates[state] = 1 }
        if (three && k in also && also[k] - base[k] > 3) { ++alsoOver; alsoStates[state] = 1 }
      }
      count = 0; for (s in states) ++count
      c1 = 0; for (s in overStates) ++c1
      c2 = 0; for (s in alsoStates) ++c2
      printf "== search: %d renders a side (%d states); head more than 3 dB over base: %d renders of %d states", n, count, over, c1
      if (three) printf "; also more than 3 dB over base: %d renders of %d states", alsoOver, c2
      printf "\n"
      # The 15 states with the largest excess at the head (and at also), largest first, each with its worst input.
      for (side = 0; side <= three; ++side) {
        delete shown
        print side == 0 ? "== the largest peaks of the head over the base (base / head" (three ? " / also" : "") ", dBFS)" \
                        : "== the largest peaks of also over the base (base / head / also, dBFS)"
        for (rank = 1; rank <= 15; ++rank) {
          best = ""; bestD = -1e9
          for (i = 1; i <= n; ++i) {
            k = order[i]; split(k, parts, "|")
            if (!(k in base) || (parts[1] in shown)) continue
            d = side == 0 ? head[k] - base[k] : (k in also ? also[k] - base[k] : -1e9)
            if (d > bestD) { bestD = d; best = k }
          }
          if (best == "") break
          split(best, parts, "|")
          shown[parts[1]] = 1
          if (rank <= 3) top = top (top == "" ? "" : ",") parts[1]
          c = command; sub(/INPUT/, parts[2], c); sub(/CASE/, parts[1], c)
          printf "%+8.2f dB  %s  %.2f / %.2f%s   %s\n", bestD, best, base[best], head[best],
                 three ? sprintf(" / %.2f", also[best]) : "", c
        }
      }
      # Every state with a render more than 3 dB over the base at the head, with its worst excess.
      if (over) {
        printf "== every state more than 3 dB over the base at the head:"
        for (i = 1; i <= n; ++i) {
          k = order[i]; split(k, parts, "|")
          if ((parts[1] in overStates) && !(parts[1] in listed)) {
            listed[parts[1]] = 1; worst = -1e9
            for (j = 1; j <= n; ++j) {
              split(order[j], other, "|")
              if (other[1] == parts[1] && (order[j] in base) && head[order[j]] - base[order[j]] > worst)
                worst = head[order[j]] - base[order[j]]
            }
            printf " %s (%+.2f)", parts[1], worst
          }
        }
        printf "\n"
      }
      printf "#%d %s\n", over, top
    }' "$scratch/search-base.txt" "$scratch/search-head.txt" "$also_file" >"$scratch/search-report.txt"
  grep -v '^#' "$scratch/search-report.txt"
  read -r over top <<<"$(sed -n 's/^#//p' "$scratch/search-report.txt")"
  if [ -n "$top" ]; then
    echo "== the settings of the first three states (qdx2-render --settings)"
    "$scratch/bin-head" --search "$search" "${render_args[@]}" --settings --exact "$top"
  fi
  peak_counts
  echo "ab: $over head renders more than 3 dB over the base's; built in $((built - started)) s, rendered in $((rendered - built)) s"
  [ "$over" = 0 ]
  exit
fi

# Every case whose line differs (a case on one side only counts too), then the count per cell.
summary=()
total=0
ordinary=0
for cell in "${cells[@]}"; do
  read -r rate block input <<<"$cell"
  name="$rate-$block-$input"
  also_file=/dev/null
  [ -n "$also_rev" ] && also_file="$scratch/out/also-$name.txt"
  result=$(awk -v cell="$rate Hz, block $block, $input" -v hot="$([ "$input" = hot ] && echo 1 || echo 0)" \
               -v three="$([ -n "$also_rev" ] && echo 1 || echo 0)" -v window="${windows:-0}" \
               -v differing="$scratch/differing.txt" -v where="$rate $block $input" '
    function field(line, key,    f, n, parts) {
      n = split(line, parts, " ")
      for (f = 2; f <= n; ++f) if (index(parts[f], key "=") == 1) return substr(parts[f], length(key) + 2)
      return ""
    }
    function db(text) { return text == "-inf" || text == "" ? -200 : text + 0 }
    # The head against the base: the change of the peak and, with windows, the largest change of a window (windows
    # silent on both sides, under -120 dBFS, left out) and how many change by more than 1 dB.
    function change(b, h,    nb, nh, wb, wh, i, x, y, d, most, at, over, text) {
      text = sprintf("peak %+.2f dB", db(field(h, "peak")) - db(field(b, "peak")))
      nb = split(field(b, "win"), wb, ","); nh = split(field(h, "win"), wh, ",")
      if (window > 0 && nb > 0 && nb == nh) {
        most = 0; at = 1; over = 0
        for (i = 1; i <= nb; ++i) {
          x = db(wb[i]); y = db(wh[i])
          if (x < -120 && y < -120) continue
          d = y - x
          if (d > 1 || d < -1) ++over
          if ((d < 0 ? -d : d) > (most < 0 ? -most : most)) { most = d; at = i }
        }
        text = text sprintf(", %s s windows: largest %+.1f dB at %.2f s, %d of %d over 1 dB", window, most,
                            (at - 1) * window, over, nb)
      }
      return text
    }
    # Whether a render bursts: a bad sample, or a peak over 6 dB above its input.
    function bursts(line) { return field(line, "bad") != 0 || db(field(line, "peak")) > db(field(line, "in")) + 6 }
    FILENAME == ARGV[1] { base[$1] = $0; order[++n] = $1; next }
    FILENAME == ARGV[2] { head[$1] = $0; if (!($1 in base)) order[++n] = $1; next }
    { also[$1] = $0; if (!($1 in base) && !($1 in head)) order[++n] = $1 }
    END {
      differ = 0; usual = 0; shown = 0
      for (i = 1; i <= n; ++i) {
        k = order[i]
        b = k in base ? base[k] : k " (no such case)"
        h = k in head ? head[k] : k " (no such case)"
        a = k in also ? also[k] : k " (no such case)"
        if (b == h && (!three || b == a)) continue
        kind = hot ? "hot" : "loud"
        if (!hot && k in base && field(b, "bad") == 0 && field(b, "peak") + 0 <= field(b, "in") + 6) kind = "ordinary"
        if (k in base && field(b, "lines") != "-inf" && field(b, "lines") + 0 >= 100) kind = kind ", cleared"
        if (shown++ == 0) print "== " cell
        print "- " b
        if (b != h) {
          ++differ
          if (kind ~ /^ordinary/) ++usual
          print "+ " h "   [" kind "; " change(b, h) "]"
          state = k; sub(/\|.*/, "", state)
          printf "%s %s %s %.2f %s\n", state, where, ((k in also) && bursts(a) ? "bursts" : "-"),
                 db(field(h, "peak")) - db(field(b, "peak")), change(b, h) >>differing
        } else {
          print "+ " h "   [as base]"
        }
        if (three) {
          print "> " a "   [" (a == b ? "as base" : a == h ? "as head" : kind) "]"
          print "  " k ": peak " field(b, "peak") " / " field(h, "peak") " / " field(a, "peak") \
                " dBFS, lines " field(b, "lines") " / " field(h, "lines") " / " field(a, "lines") " (base / head / also)"
        }
      }
      printf "#%d %d %d\n", differ, usual, n
    }' "$scratch/out/base-$name.txt" "$scratch/out/head-$name.txt" "$also_file")
  printf '%s\n' "$result" | grep -v '^#' || true
  read -r differ usual cases <<<"$(printf '%s\n' "$result" | sed -n 's/^#//p')"
  summary+=("$(printf '%7s Hz  block %3s  %-8s  %d of %d cases differ, %d of them ordinary' "$rate" "$block" "$input" \
    "$differ" "$cases" "$usual")")
  total=$((total + differ))
  ordinary=$((ordinary + usual))
done
echo "== per cell"
printf '%s\n' "${summary[@]}"
peak_counts

# Each state with a render that differs, once more with the drums stopping on every side: decays or sings by
# itself; with also, in how many of its differing renders also's render bursts.
if [ "$classify" = 1 ] && [ -s "$scratch/differing.txt" ]; then
  states=$(cut -d' ' -f1 "$scratch/differing.txt" | sort -u | paste -sd, -)
  for side in $sides; do
    nice "$scratch/bin-$side" --rate 44100 --block 512 --presets "$scratch/presets-$side" "${render_args[@]}" \
      --exact "$states" --input drums-stop --seconds 10 >"$scratch/stop-$side.txt" ||
      { echo "ab: the $side renders with the drums stopping failed" >&2; exit 2; }
  done
  echo "== states whose renders differ: with the drums stopping at 2.5 s (44.1 kHz, blocks of 512, 10 s) each"
  echo "   side decays or sings by itself (the last 2 s over -40 dBFS RMS; RMS and peak of the last 2 s given);"
  echo "   renders: how many differ${also_rev:+, how many of those burst on also}; the largest peak change"
  awk -v sides="$sides" '
    function field(line, key,    f, n, parts) {
      n = split(line, parts, " ")
      for (f = 2; f <= n; ++f) if (index(parts[f], key "=") == 1) return substr(parts[f], length(key) + 2)
      return ""
    }
    function db(text) { return text == "-inf" || text == "" ? -200 : text + 0 }
    function behaviour(line,    n, half, peaks, i, sum, most) {
      n = split(field(line, "half"), half, ","); split(field(line, "hpeak"), peaks, ",")
      sum = 0; most = -200
      for (i = n - 3; i <= n; ++i) { sum += 10 ^ (db(half[i]) / 10); if (db(peaks[i]) > most) most = db(peaks[i]) }
      rms = sum > 0 ? 10 * log(sum / 4) / log(10) : -200
      return sprintf("%s %.1f/%.1f", rms > -40 ? "sings" : "decays", rms, most)
    }
    FILENAME ~ /differing/ {
      ++renders[$1]; if ($5 == "bursts") ++burst[$1]
      if (!($1 in largest) || ($6 < 0 ? -$6 : $6) > (largest[$1] < 0 ? -largest[$1] : largest[$1])) largest[$1] = $6
      if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 }
      next
    }
    { split(FILENAME, path, "/"); side = path[length(path)]; sub(/^stop-/, "", side); sub(/\.txt$/, "", side)
      state = $1; sub(/\|.*/, "", state); stop[side, state] = behaviour($0) }
    END {
      m = split(sides, names, " ")
      for (i = 1; i <= n; ++i) {
        s = order[i]; text = sprintf("%-40s", s)
        for (j = 1; j <= m; ++j) {
          key = names[j] SUBSEP s
          text = text sprintf("  %s %s", names[j], key in stop ? stop[key] : "-")
        }
        printf "%s  renders %d%s, peak change up to %+.2f dB\n", text, renders[s],
               (m > 2 ? sprintf(" (%d burst on also)", burst[s]) : ""), largest[s]
      }
    }' "$scratch/differing.txt" "$scratch"/stop-*.txt
fi
echo "ab: $total differences, $ordinary of them ordinary; built in $((built - started)) s, rendered ${#cells[@]} cells in $((rendered - built)) s"
[ "$total" = 0 ]
