#!/usr/bin/env bash
# Benchmark of the desktop shell under Xvfb, all in one run: start-up to the interface's first
# paint against MiniBrowser, the round trip of a trivial command, and 20,000 stream_chat chunks
# through the real window against the same stream consumed in process.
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
