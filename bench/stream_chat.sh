#!/usr/bin/env bash
# Benchmark of the chat stream relay, in one run against baselines of the same run:
#   consumer-bound (printed first)  a local server writes the whole stream at once; stream_chat
#       against a plain reader that splits the same bytes into lines and parses each event, both
#       timed to the connection's end: the relay's own cost per event and its ratio;
#   paced  the server sends each event with its own write; stream_chat against curl -sN reading
#       the same stream, which mostly measures the server's pace.
#   bench/stream_chat.sh [events] [runs]     (defaults: 20000 events, 9 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${SIVELO_BUILD_DIR:-build}
events=${1:-20000}
runs=${2:-9}

if [ ! -f "$build_dir/build.ninja" ]; then bash scripts/build.sh >/dev/null; fi
cmake --build "$build_dir" --target sse_bench_server stream_chat_bench >/dev/null

# Loopback only, whatever proxy the environment names.
export no_proxy='*' NO_PROXY='*'

coproc server { "$build_dir/bench/sse_bench_server" "$events"; }
trap 'exec {server[1]}>&-; wait "$server_PID" 2>/dev/null || true' EXIT
read -r _ port <&"${server[0]}"

"$build_dir/bench/stream_chat_bench" "http://127.0.0.1:$port/batched/v1/chat/completions" \
  "http://127.0.0.1:$port/v1/chat/completions" "$runs"
