#!/usr/bin/env bash
# New-mail watching with no window: resident memory and CPU time of the watcher over MINUTES
# (default 10) with one message every 10 seconds spread over five watched mailboxes.
# Usage: bench/desktop_watch.sh BUILD_DIR [MINUTES]   (BUILD_DIR built with OSTREL_BUILD_BENCH=ON)
set -euo pipefail
build=${1:?build directory}
minutes=${2:-10}
engine="$build/engine/ostrel-engine"
bench="$build/bench/bench_desktop_watch"
. "$(dirname "${BASH_SOURCE[0]}")/demo_engine.sh"
export QT_QPA_PLATFORM=offscreen
dbus-run-session -- bash -c "
  '$bench' send --engine '$url' --email demo@ostrel.test --password '$password' --minutes '$minutes' --every 10 \
    --to demo@ostrel.test --to trabalho.demo@ostrel.test --to familia.prado@ostrel.test \
    --to extra.um@ostrel.test --to extra.dois@ostrel.test &
  '$bench' watch --engine '$url' --email demo@ostrel.test --password '$password' --minutes '$minutes' \
    --link extra.um@ostrel.test:'$password' --link extra.dois@ostrel.test:'$password'
  wait
"
