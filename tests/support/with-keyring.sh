#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked GNOME keyring, so keychain
# tests never touch the user's own secrets.
set -euo pipefail
if [ -z "${OSTREL_IN_KEYRING_SESSION:-}" ]; then
  export OSTREL_IN_KEYRING_SESSION=1
  exec dbus-run-session -- "$0" "$@"
fi
export XDG_DATA_HOME XDG_RUNTIME_DIR
XDG_DATA_HOME=$(mktemp -d)
XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
trap 'rm -rf "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"' EXIT
# The throwaway login keyring needs some password: with an empty one the daemon creates none
# and every write waits for a prompt that cannot be shown.
eval "$(printf 'ostrel-test' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)" || true
"$@"
