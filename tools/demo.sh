#!/usr/bin/env bash
# Installs what is needed, builds Tobrin, and opens the desktop program on the bundled
# demo disk. Without a display it recovers the demo disk's deleted files into
# ./recovered with the command-line front end instead, and says how to open the
# desktop program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the two programs: tests, benchmarks and fuzz replays are tools/test.sh's.
cmake --build build -j "$(nproc)" --target tobrin tobrin-cli
python3 tests/fixtures/build_fixtures.py build/fixtures --only demo >/dev/null

desktop=(build/bin/tobrin --disk build/fixtures/demo.img)
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "${desktop[@]}"
fi

cli=(build/bin/tobrin-cli --disk build/fixtures/demo.img)
echo "== Volumes of the demo disk"
"${cli[@]}" volumes
mkdir -p recovered
for letter in $("${cli[@]}" volumes | awk 'NR > 1 && $3 != "unknown" { print $1 }'); do
  echo "== Deleted files on $letter"
  "${cli[@]}" scan "$letter"
  mkdir -p "recovered/${letter%:}"
  "${cli[@]}" recover "$letter" --to "recovered/${letter%:}" --all --tree
done
echo "== Recovered files are in $PWD/recovered"
echo "== No display here. On a desktop, open the program on the demo disk with:"
echo "   ${desktop[*]}"
