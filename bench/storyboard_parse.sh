#!/usr/bin/env bash
# The storyboard page's parse of a streamed answer, in one run: a 40,000-character answer of each
# form streamed in 4,000 pieces through the stream parser as the page uses it, the total parse
# time printed as a ratio to one parse of the final text. Target: at most 5.
#   bench/storyboard_parse.sh      (SIVELO_BENCH_RUNS=31 by default)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${SIVELO_BUILD_DIR:-build}/bench
mkdir -p "$out"
node --input-type=module -e "
import { build } from 'vite';
await build({ configFile: false, logLevel: 'silent', build: { outDir: '$out', emptyOutDir: false, minify: false,
  lib: { entry: 'bench/storyboard_parse.ts', formats: ['es'], fileName: () => 'storyboard_parse.mjs' } } });"
exec node "$out/storyboard_parse.mjs"
