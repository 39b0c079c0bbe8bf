#!/usr/bin/env bash
# Benchmark of the canvas page in headless Chromium, all in one run: a board of 500 nodes with its
# images in file mode loads and renders (against an empty board), is panned for 3 s, and a shot
# field is typed into with its save; then the same keystroke in browser storage with 20 MB of
# inline images.
#   bench/canvas_board.sh     (SIVELO_BENCH_RUNS=5 load runs, SIVELO_BENCH_KEYS=20 keystrokes)
set -euo pipefail
cd "$(dirname "$0")/.."
npx --no-install vitest run --config bench/canvas_board.vitest.config.ts --reporter=dot
