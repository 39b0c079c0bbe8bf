#!/usr/bin/env bash
# The run command (scripts/run-app.sh) and the test command (scripts/test.sh) must configure the
# build the same way, or each rebuilds every object the other built; the run command builds only
# the application. Runs build.sh as each of them calls it, against a cmake that only notes its
# arguments, and compares the configure steps.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
cat > "$scratch/bin/cmake" <<'STUB'
#!/usr/bin/env bash
printf '%s\n' "$*" >> "$CMAKE_CALLS"
STUB
chmod +x "$scratch/bin/cmake"

calls() {  # calls <build.sh arguments...>: the cmake calls that build.sh makes
  : > "$scratch/calls"
  CMAKE_CALLS="$scratch/calls" PATH="$scratch/bin:$PATH" SIVELO_BUILD_DIR="$scratch/build" \
    bash "$root/scripts/build.sh" "$@"
  cat "$scratch/calls"
}

# The arguments each command gives build.sh.
arguments() { sed -n 's|^.*bash scripts/build.sh\(.*\)$|\1|p' "$root/scripts/$1" | head -n1 | sed 's/;.*//'; }
read -r -a run_args <<<"$(arguments run-app.sh)"
read -r -a test_args <<<"$(arguments test.sh)"
app=$(calls ${run_args[@]+"${run_args[@]}"})
all=$(calls ${test_args[@]+"${test_args[@]}"})
fail=0
if [ "$(head -n1 <<<"$app")" != "$(head -n1 <<<"$all")" ]; then
  echo "the run and the test commands configure differently:" >&2
  echo "  run:  $(head -n1 <<<"$app")" >&2
  echo "  test: $(head -n1 <<<"$all")" >&2
  fail=1
fi
if ! tail -n1 <<<"$app" | grep -q -- '--target sivelo-creator$'; then
  echo "the run command builds more than the application: $(tail -n1 <<<"$app")" >&2
  fail=1
fi
exit $fail
