#!/usr/bin/env bash
# Writes the default preset data/QDX2.data/Presets/QDX2/default.tvq: the state text of a fresh engine with four
# taps at 1/8 dotted, 1/4 (left), 1/4 dotted (right) and 1/2, and half master feedback.
# Usage: tools/make-default-preset.sh [build folder holding tools/qdx2-state]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
"$build/tools/qdx2-state" \
  -s QDXc1:Pan=-60 \
  -s QDXc2:Sync1=10 -s QDXc2:Pan=60 \
  -s QDXc3:Sync1=5 \
  -s QDXc4:Sync1=9 \
  -s QDX2:FBM=50 \
  -o data/QDX2.data/Presets/QDX2/default.tvq
