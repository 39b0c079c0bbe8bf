#!/usr/bin/env bash
# Benchmark of the chat stream relay: a local server streams small deltas as fast as it can;
# `stream_chat` in process is timed against `curl -sN` reading the same stream in the same run.
#   bench/stream_chat.sh [deltas] [runs] [batched]     (defaults: 20000 deltas, 9 runs)
# "batched" makes the server write the whole stream at once, which measures the relay's own
# cost per delta rather than keeping pace with a streaming server.
# Exits 0 when both targets are met, 3 when one is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${SIVELO_BUILD_DIR:-build}
deltas=${1:-20000}
runs=${2:-9}
mode=${3:-}

if [ ! -f "$build_dir/build.ninja" ]; then bash scripts/build.sh >/dev/null; fi
cmake --build "$build_dir" --target sse_bench_server stream_chat_bench >/dev/null

# Loopback only, whatever proxy the environment names.
export no_proxy='*' NO_PROXY='*'

coproc server { "$build_dir/bench/sse_bench_server" "$deltas" $mode; }
trap 'exec {server[1]}>&-; wait "$server_PID" 2>/dev/null || true' EXIT
read -r _ port <&"${server[0]}"

"$build_dir/bench/stream_chat_bench" "http://127.0.0.1:$port/v1/chat/completions" "$runs"
