#!/usr/bin/env bash
# tools/screenshots.sh OUTDIR: renders every window and page of the desktop program on
# the offscreen platform, with the bundled demo disk and the preview disk (its files
# of every kind), at scale 1 (NAME.png) and 2 (NAME@2x.png).
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: tools/screenshots.sh OUTDIR" >&2
  exit 2
fi
out=$(realpath -m "$1")
cd "$(dirname "$0")/.."
if [[ ! -f build/CMakeCache.txt ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j "$(nproc)" --target tobrin-screenshots
[[ -f build/fixtures/demo.img && -f build/fixtures/preview.img ]] ||
  python3 tests/fixtures/build_fixtures.py build/fixtures --only demo preview >/dev/null
for scale in 1 2; do
  build/bin/tobrin-screenshots "$out" --scale "$scale" --disk build/fixtures/demo.img \
    --disk build/fixtures/preview.img
done
echo "Screenshots are in $out"
