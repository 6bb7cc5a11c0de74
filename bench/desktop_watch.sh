#!/usr/bin/env bash
# New-mail watching with no window: resident memory and CPU time of the watcher over MINUTES
# (default 10) with one message every 10 seconds spread over five watched mailboxes.
# Usage: bench/desktop_watch.sh BUILD_DIR [MINUTES]   (BUILD_DIR built with OSTREL_BUILD_BENCH=ON)
set -euo pipefail
build=${1:?build directory}
minutes=${2:-10}
engine="$build/engine/ostrel-engine"
bench="$build/bench/bench_desktop_watch"
work=$(mktemp -d)
trap 'kill "${serve:-}" 2>/dev/null || true; rm -rf "$work"' EXIT
password=bench-senha-demo
"$engine" seed-demo --db "$work/db" --password "$password" >/dev/null
for extra in extra.um extra.dois; do
  "$engine" add-mailbox --db "$work/db" --email "$extra@ostrel.test" --password "$password"
done
"$engine" serve --db "$work/db" --listen 127.0.0.1:0 >"$work/serve.log" 2>&1 &
serve=$!
for _ in $(seq 100); do grep -q 'listening on' "$work/serve.log" && break; sleep 0.1; done
url="http://$(sed -n 's/.*listening on \([^ ]*\).*/\1/p' "$work/serve.log" | head -1)"
export QT_QPA_PLATFORM=offscreen
dbus-run-session -- bash -c "
  '$bench' send --engine '$url' --email demo@ostrel.test --password '$password' --minutes '$minutes' --every 10 \
    --to demo@ostrel.test --to trabalho.demo@ostrel.test --to familia.prado@ostrel.test \
    --to extra.um@ostrel.test --to extra.dois@ostrel.test &
  '$bench' watch --engine '$url' --email demo@ostrel.test --password '$password' --minutes '$minutes' \
    --link extra.um@ostrel.test:'$password' --link extra.dois@ostrel.test:'$password'
  wait
"
