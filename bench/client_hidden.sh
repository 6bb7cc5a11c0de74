#!/usr/bin/env bash
# The whole client with its window closed to the tray: memory (Pss of the client and its web
# engine helpers) and CPU time over MINUTES (default 10) with one message every 10 seconds spread
# over the watched mailboxes, after three HTML messages were read. Same set-up as
# desktop_watch.sh, under Xvfb (the web view needs a window system).
#
# MAILBOXES (default 5) of the five the set-up makes are linked and watched.
# Usage: bench/client_hidden.sh BUILD_DIR [MINUTES] [MAILBOXES]
set -euo pipefail
build=${1:?build directory}
minutes=${2:-10}
mailboxes=${3:-5}
engine="$build/engine/ostrel-engine"
sender="$build/bench/bench_desktop_watch"
bench="$build/bench/bench_client_hidden"
. "$(dirname "${BASH_SOURCE[0]}")/demo_engine.sh"
all=(demo@ostrel.test trabalho.demo@ostrel.test familia.prado@ostrel.test extra.um@ostrel.test extra.dois@ostrel.test)
to="" links=""
for ((i = 0; i < mailboxes; i++)); do
  to="$to --to ${all[$i]}"
  if ((i >= 3)); then links="$links --link ${all[$i]}:$password"; fi
done
export QTWEBENGINE_DISABLE_SANDBOX=${QTWEBENGINE_DISABLE_SANDBOX:-}
xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb dbus-run-session -- bash -c "
  QT_QPA_PLATFORM=offscreen '$sender' send --engine '$url' --email demo@ostrel.test --password '$password' \
    --minutes '$((minutes + 1))' --every 10 \
    $to &
  '$bench' --engine '$url' --email demo@ostrel.test --password '$password' --minutes '$minutes' ${BENCH_FLAGS:-} \
    $links \
    2> >(grep --line-buffered -v '^\[\|^  \*\|js:' >&2)
  wait
"
