#!/usr/bin/env bash
# The plug-in's main job: runs a generated 1 s tone burst and its echoes through the staged VST 2.4 QDX2.so with
# the default preset, writes <build>/qdx2-demo.wav and prints the host's summary. The plug-in's own debug log
# goes to <build>/qdx2-demo.log.
# Usage: tools/main-job.sh [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
plugin="$build/stage/vst/QDX2.so"
preset="$build/stage/QDX2.data/Presets/QDX2/default.tvq"
for f in "$build/tools/qdx2-host" "$plugin" "$preset"; do
  if [ ! -e "$f" ]; then
    echo "main-job: $f is missing; build first (cmake --build $build)" >&2
    exit 1
  fi
done

echo "QDX2: VST 2.4 plug-in $plugin, VST3 bundle $build/stage/vst3/QDX2.vst3"
status=0
"$build/tools/qdx2-host" -s tone -t 4 -p "$preset" -o "$build/qdx2-demo.wav" "$plugin" \
  2>"$build/qdx2-demo.log" || status=$?
if [ "$status" -ne 0 ]; then
  echo "main-job: qdx2-host failed with exit code $status; the last lines of $build/qdx2-demo.log:" >&2
  tail -n 20 "$build/qdx2-demo.log" >&2
  exit "$status"
fi
echo "wrote $build/qdx2-demo.wav"
