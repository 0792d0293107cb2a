#!/bin/sh
# Builds the dotXSI and PIC fuzz targets with clang, writes their seed corpora and runs each for
# the given number of seconds (default 60). Findings land in build-fuzz/fuzz/findings-<target>/.
# Usage: fuzz/run-xsi.sh [SECONDS]
set -e
case "$1" in -h|--help) sed -n '2,4p' "$0" | sed 's/^# //'; exit 0;; esac
secs=${1:-60}
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-fuzz"
cmake -S "$top" -B "$build" -DZYN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j6 --target fuzz_xsi_parser fuzz_pic xsi_seed_corpus
out="$build/fuzz"
"$out/xsi_seed_corpus" "$out/corpus-xsi" "$out/corpus-pic"
for t in fuzz_xsi_parser fuzz_pic; do
  case $t in fuzz_pic) corpus="$out/corpus-pic";; *) corpus="$out/corpus-xsi";; esac
  mkdir -p "$out/findings-$t"
  "$out/$t" -max_total_time="$secs" -max_len=65536 -rss_limit_mb=2048 \
    -artifact_prefix="$out/findings-$t/" "$corpus" 2>&1 | tail -n 3
done
