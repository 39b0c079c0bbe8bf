#!/bin/sh
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring whose files live
# in a temporary home, removed afterwards. The keyring password is a throwaway for the test.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home" 2>/dev/null || true' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
status=0
dbus-run-session -- sh -c '
  printf "keyring-for-tests" | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >/dev/null 2>&1 &
  keyring=$!
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then echo "gnome-keyring did not start" >&2; exit 1; fi
    sleep 0.05
  done
  rc=0
  "$@" || rc=$?
  kill "$keyring" 2>/dev/null || true
  wait "$keyring" 2>/dev/null || true
  exit "$rc"' sh "$@" || status=$?
exit "$status"
