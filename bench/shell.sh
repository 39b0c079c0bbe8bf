#!/usr/bin/env bash
# Benchmark of the desktop shell under Xvfb, all in one run, each figure against a baseline of
# the same run (bench/shell.run.ts tells each): start-up to the interface's first paint against
# MiniBrowser, phase by phase; the round trip of a trivial command; stream_chat chunks through the
# real window against the same stream consumed in process, consumer-bound; the window's answers
# during 200 saves of a 2 MB chapter; the page bridge's encoding of a 1 MB argument.
#   bench/shell.sh            (SIVELO_BENCH_RUNS=5, SIVELO_BENCH_CHUNKS=20000 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${SIVELO_BUILD_DIR:-build}
export SIVELO_BUILD_DIR=$build_dir

if [ ! -f "$build_dir/build.ninja" ]; then bash scripts/build.sh >/dev/null; fi
cmake --build "$build_dir" --target sivelo-creator asset_server sse_bench_server stream_chat_bench \
  >/dev/null
export no_proxy='*' NO_PROXY='*'
npx --no-install vitest run --config bench/shell.vitest.config.ts --reporter=dot
