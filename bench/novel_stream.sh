#!/usr/bin/env bash
# Benchmark of a streamed chapter on the novel page in headless Chromium, all in one run: a
# provider on 127.0.0.1 streams a 30,000-character chapter in 6,000 pieces as fast as it can, and
# the time from the first to the last piece shown in the editor is set against the same stream
# read by the model client alone; the longest main-thread task of the page run is printed too.
#   bench/novel_stream.sh            (SIVELO_BENCH_RUNS=3 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${SIVELO_BUILD_DIR:-build}
export SIVELO_BUILD_DIR=$build_dir

if [ ! -f "$build_dir/build.ninja" ]; then bash scripts/build.sh >/dev/null; fi
cmake --build "$build_dir" --target asset_server >/dev/null
export no_proxy='*' NO_PROXY='*'
npx --no-install vitest run --config bench/novel_stream.vitest.config.ts --reporter=dot
