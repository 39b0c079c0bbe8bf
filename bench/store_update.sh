#!/usr/bin/env bash
# Times one update_chapter (with its atomic save of data.json) on databases of 1,000 and 10,000
# chapters, each as a ratio to writing and flushing a file of the same size with plain system
# calls in the same run. Target: a ratio of at most 1.5 at 10,000 chapters, and a cost that grows
# linearly with the database. The files go to build/ (the disk the project lives on).
#   bench/store_update.sh [--reps N] [COUNT...]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${SIVELO_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja >/dev/null
cmake --build "$build_dir" --target store_bench >/dev/null
exec "$build_dir/tests/store_bench" --dir "$build_dir" "$@"
