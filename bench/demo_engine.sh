# Sourced by the watching benchmarks: seeds the demo account in a temporary directory with two
# more mailboxes (extra.um and extra.dois, five in all) and serves it on a free loopback port.
# Needs $engine; sets $work, $password, $serve (the engine's pid) and $url, and cleans up on exit.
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
