#!/usr/bin/env bash
# Checks in Ardour 7, headless, that a project saved with one build of the VST3 plug-in opens with others with every
# automation lane on its parameter and the same sound.
#
# Usage: tools/ardour_lanes.sh OUT-DIR MAKER=BUNDLE NAME=BUNDLE [NAME=BUNDLE...]
#   BUNDLE is a QDX2.vst3 folder as the install makes it (QDX2.vst3/Contents/x86_64-linux/QDX2.so with QDX2.data
#   beside the library), e.g. after
#     cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DQDX2_TESTS=OFF -DQDX2_INSTALL_VST3_DIR=vst3
#     cmake --build build/rel && cmake --install build/rel --prefix build/inst     (bundle: build/inst/vst3/QDX2.vst3)
#   The MAKER build makes the session (tools/ardour_lanes.lua make: a track with a noise region, QDX2 on it, lanes on
#   Dry and the first Pan recorded in Write mode, on the first Cutoff and MilliSec drawn); each NAME build then opens
#   a copy of it, lists the lanes it finds (number, label) and Ardour's messages, saves it again, and exports the
#   session range (ardour7-export, 32-bit float). The first NAME's export and parameter list are the reference the
#   others are compared with, the export sample by sample.
#
# Each run of Ardour gets a home of its own under OUT-DIR whose only VST3 plug-in is a copy of its bundle (~/.vst3),
# scanned there with Ardour's scanner; its settings show Ardour's dummy audio backend, which needs no sound card.
# Logs: OUT-DIR/make/make.log, OUT-DIR/NAME/{open,export}.log. Needs Ardour 7: tools/deps.sh --ardour.
#
# Ardour's exporter now and then hangs, so each export has a time limit (EXPORT_SECONDS, default 300 s): past it
# the export is stopped and the run fails with a message; run it again. Two exports of one build may differ by
# about 1.6e-7 (-136 dB) in many samples: that is Ardour's export, not the plug-in, so judge builds by differences
# well above it.
set -euo pipefail

if [ $# -lt 3 ]; then
  sed -n '4,14p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
for tool in ardour7-lua ardour7-export python3; do
  command -v "$tool" >/dev/null || { echo "ardour_lanes.sh: $tool missing: run tools/deps.sh --ardour" >&2; exit 1; }
done
script=$(cd "$(dirname "$0")" && pwd)/ardour_lanes.lua
scanner=/usr/lib/ardour7/ardour-vst3-scanner
export_seconds=${EXPORT_SECONDS:-300}
out=$1
shift
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)

# A home for one build: Ardour's settings and its plug-in cache, the bundle as the one VST3 plug-in.
make_home() { # DIR BUNDLE
  local home=$out/$1/home
  [ -f "$2/Contents/x86_64-linux/QDX2.so" ] || { echo "ardour_lanes.sh: no QDX2.so in $2" >&2; exit 1; }
  mkdir -p "$home/.config/ardour7" "$home/.vst3"
  cat >"$home/.config/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
EOF
  cp -a "$2" "$home/.vst3/QDX2.vst3"
  in_home "$1" env LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -q "$home/.vst3/QDX2.vst3"
}
in_home() { # DIR COMMAND...
  local home=$out/$1/home
  shift
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache XDG_DATA_HOME=$home/.local/share \
    VST3_PATH=$home/.vst3 "$@"
}

# The automation lanes of QDX2 in a saved session: automation-id, state, number of events.
saved_lanes() { # SESSION-FILE
  python3 - "$1" <<'EOF'
import sys, xml.etree.ElementTree as ET
for proc in ET.parse(sys.argv[1]).iter('Processor'):
    if proc.get('type') != 'vst3':
        continue
    for al in proc.iter('AutomationList'):
        ev = al.find('events')
        n = len(ev.text.split()) // 2 if ev is not None and ev.text else 0  # "time value" pairs
        if n:
            print(f"  saved {al.get('automation-id')} state={al.get('state')} events={n}")
EOF
}

maker=${1%%=*}
make_home make "${1#*=}"
shift
session=$out/make/session
echo "== $maker makes the session"
in_home make ardour7-lua "$script" make "$session" lanes >"$out/make/make.log" 2>&1 ||
  { cat "$out/make/make.log" >&2; exit 1; }
grep -E '^(lane|count) ' "$out/make/make.log"
# Lua makes a range over the region; it becomes the session range, which the export covers.
sed -i 's/name="range1" \(.*\)flags="IsRangeMarker"/name="session" \1flags="IsSessionRange"/' "$session/lanes.ardour"
grep -q 'flags="IsSessionRange"' "$session/lanes.ardour" || { echo "ardour_lanes.sh: no session range" >&2; exit 1; }
saved_lanes "$session/lanes.ardour"

reference=
for arg in "$@"; do
  name=${arg%%=*}
  [ "$name" != make ] && [ ! -e "$out/$name" ] || { echo "ardour_lanes.sh: name $name used twice" >&2; exit 2; }
  make_home "$name" "${arg#*=}"
  cp -a "$session" "$out/$name/session"
  echo "== $name opens it"
  in_home "$name" ardour7-lua "$script" open "$out/$name/session" lanes >"$out/$name/open.log" 2>&1 ||
    { cat "$out/$name/open.log" >&2; exit 1; }
  grep -E '^(lane|count) ' "$out/$name/open.log"
  # Ardour's own messages while loading, each with how often it came.
  grep -vE '^(param|lane|count) |^Butler drops|Falling back to Reasonable Synth' "$out/$name/open.log" |
    sort | uniq -c | sed 's/^/  ardour: /' || true
  echo "  next save (snapshot resaved):"
  saved_lanes "$out/$name/session/resaved.ardour"
  status=0
  in_home "$name" timeout -k 10 "$export_seconds" ardour7-export -b float -o "$out/$name/export.wav" \
    "$out/$name/session" lanes >"$out/$name/export.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$out/$name/export.log" >&2
    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
      echo "ardour_lanes.sh: $name's export took over $export_seconds s and was stopped; run again" >&2
    fi
    exit 1
  fi
  if [ -z "$reference" ]; then
    reference=$name
  else
    if cmp -s <(grep '^param ' "$out/$reference/open.log") <(grep '^param ' "$out/$name/open.log"); then
      echo "  parameter list (number, in/out, label) as Ardour sees it: the same as $reference's"
    else
      echo "  parameter list as Ardour sees it differs from $reference's:"
      diff <(grep '^param ' "$out/$reference/open.log") <(grep '^param ' "$out/$name/open.log") | grep '^[<>]' |
        head -6 | sed 's/^/    /' || true
    fi
    echo "  export against $reference's:"
    python3 - "$out/$reference/export.wav" "$out/$name/export.wav" <<'EOF'
import struct, sys
from array import array

def samples(path):  # the channels and the interleaved samples of a 32-bit float WAV
    data = open(path, 'rb').read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        sys.exit(f'{path}: not a WAV file')
    pos, fmt, body = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        if cid == b'fmt ':
            fmt = struct.unpack('<HHIIHH', data[pos + 8:pos + 24])
        elif cid == b'data':
            body = data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    if fmt is None or body is None or fmt[5] != 32 or fmt[0] not in (3, 0xFFFE):
        sys.exit(f'{path}: not a 32-bit float WAV')
    a = array('f')
    a.frombytes(body[:len(body) // 4 * 4])
    return fmt[1], a

ca, a = samples(sys.argv[1])
cb, b = samples(sys.argv[2])
if ca != cb or len(a) != len(b):
    print(f'    differ in shape: {ca} channels, {len(a) // ca} frames against {cb}, {len(b) // cb}')
    sys.exit(0)
differing = [i for i in range(len(a)) if a[i] != b[i]]
peak = max((abs(a[i] - b[i]) for i in differing), default=0.0)
first = f', first at frame {differing[0] // ca}' if differing else ''
print(f'    {len(a) // ca} frames x {ca}: {len(differing)} samples differ, max |difference| {peak:.6g}{first}')
EOF
  fi
done
