#!/usr/bin/env bash
# Sets up, builds (warnings as errors) and runs every test suite: formatting and lint checks,
# the C++ tests (ctest), the interface unit tests and the browser and real-window tests (Vitest).
# The last line is the total over all suites: "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh || exit 1
build_dir=${SIVELO_BUILD_DIR:-build}
export SIVELO_BUILD_DIR=$build_dir
results=$build_dir/test-results
rm -rf "$results"
mkdir -p "$results"

record() {  # record <suite> <passed> <failed>
  printf '{"suite":"%s","passed":%d,"failed":%d}\n' "$1" "$2" "$3" > "$results/$1.json"
}

if ! bash scripts/build.sh; then
  record build 0 1
  node scripts/test-totals.mjs "$results"
  exit 1
fi

# Formatting of the C++ sources.
mapfile -t cxx < <(git ls-files -- '*.cc' '*.h' 2>/dev/null)
if [ ${#cxx[@]} -eq 0 ] || clang-format --dry-run --Werror "${cxx[@]}"; then
  record format 1 0
else
  record format 0 1
fi

# Lint and type check of the interface and the TypeScript tests.
if npx --no-install eslint --max-warnings=0 .; then record lint 1 0; else record lint 0 1; fi
if npx --no-install tsc --noEmit -p tsconfig.json; then record typecheck 1 0; else record typecheck 0 1; fi

# C++ tests.
(cd "$build_dir" && ctest --output-on-failure --output-junit "$PWD/test-results/ctest.xml" \
  -j "$(nproc)" --timeout 600)

# Interface unit tests, browser tests and real-window tests.
npx --no-install vitest run --reporter=default --reporter=json \
  --outputFile.json="$results/vitest.json"

node scripts/test-totals.mjs "$results"
