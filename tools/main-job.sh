#!/usr/bin/env bash
# The plug-in's main job on the command line. Until the host adapters exist it reports what was built.
set -euo pipefail
build=${1:-build/release}
echo "QDX2: built the framework layers in ${build}:"
find "$build" -maxdepth 3 -name 'lib*.a' -printf '  %f\n' | sort
