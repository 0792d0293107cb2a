#!/usr/bin/env bash
# Whole-process frame rate of pelix in a pavilion at 1024 x 768: a private Xvfb, the demo data,
# "Main" -> "Pavs" -> a pavilion through the mouse as a person would, then the frame counts the
# program logs each second while the visitor stands and while it walks forward.
#   bench/pelix_fps.sh [build-dir] [VezeRedu|Zoziroz]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
pavilion="${2:-VezeRedu}"
[ -x "$build/bin/pelix" ] && [ -f "$build/data/Main_off.mnu" ] || {
  echo "build pelix and its demo data first (scripts/build)" >&2; exit 2; }

work="$(mktemp -d /tmp/pelix-fps-XXXXXX)"
display=":$((300 + $$ % 500))"
cleanup() { [ -n "${PELIX_FPS_KEEP:-}" ] && cp "$work/log.txt" /tmp/pelix-fps-last.log; kill "${pelix_pid:-}" "${xvfb_pid:-}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
for f in "$build/data"/*; do ln -s "$f" "$work/"; done
mkdir -p "$work/Screenshots"

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 & xvfb_pid=$!
sleep 1
export DISPLAY="$display"
(cd "$work" && SDL_AUDIODRIVER=dummy PELIX_TEST_SKIP_OPENING=1 PELIX_LOG_FPS=1 \
   exec "$build/bin/pelix" 2>"$work/log.txt") & pelix_pid=$!

click() { xdotool mousemove "$1" "$2"; sleep 0.2; xdotool mousedown 1; sleep 0.1; xdotool mouseup 1; sleep 0.8; }
sleep 3
click 174 283                                   # "Main": the pavilions
if [ "$pavilion" = Zoziroz ]; then click 701 396; else click 698 354; fi
sleep 6                                         # loading and the 2 s fade
mark_stand=$(wc -l <"$work/log.txt")
sleep 5
mark_walk=$(wc -l <"$work/log.txt")
xdotool keydown w; sleep 5; xdotool keyup w
mark_end=$(wc -l <"$work/log.txt")

median() { sed -n 's/^PELIX: \([0-9]*\) frames per second$/\1/p' | sort -n | awk '{a[NR]=$1} END {print (NR ? a[int((NR+1)/2)] : "none")}'; }
stand=$(sed -n "$((mark_stand + 1)),${mark_walk}p" "$work/log.txt" | median)
walk=$(sed -n "$((mark_walk + 1)),${mark_end}p" "$work/log.txt" | median)
echo "pelix $pavilion at 1024x768 ($(nproc) cores):"
echo "  standing: $stand frames per second (median of 1 s counts)"
echo "  walking:  $walk frames per second"
xdotool key alt+F4 || true
