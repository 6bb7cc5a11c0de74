#!/usr/bin/env bash
# The Debian packages as a user gets them, from an optimised build: built by scripts/package,
# checked by lintian (no errors) and appstreamcli, installed with dpkg, then the installed engine
# (a temporary database on a free port, not through systemd) and the installed client
# (offscreen, with the test-only sign-in driver preloaded) signing in end to end.
# Installing needs root (CI runs as root); elsewhere the steps after the checks are skipped.
#   tests/package/test_packages.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
driver="$build/tests/libostrel_sign_in_driver.so"
[ -f "$driver" ] || cmake --build "$build" --target ostrel_sign_in_driver >/dev/null

passed=0
step() { echo "packages: $1"; passed=$((passed + 1)); }
fail() { echo "packages: FAILED: $1" >&2; echo "0 passed, 1 failed"; exit 1; }

out="$build/packages"
rm -rf "$out"
mapfile -t debs < <(scripts/package "$build" "$out")
[ ${#debs[@]} -eq 2 ] || fail "scripts/package made ${#debs[@]} packages"
step "built $(basename "${debs[0]}") and $(basename "${debs[1]}")"

lint=$(lintian --fail-on error --tag-display-limit 0 "${debs[@]}" 2>&1) || { echo "$lint" >&2; fail "lintian reports errors"; }
grep -v '^running with root' <<<"$lint" || true # warnings, shown
step "lintian: no errors"
appstreamcli validate --no-net packaging/linux/app.ostrel.mail.metainfo.xml || fail "appstreamcli validate"
# SingleMainWindow is a key of the entry format 1.5, newer than Debian 12's validator.
entry_errors=$(desktop-file-validate packaging/linux/app.ostrel.mail.desktop 2>&1 | grep -v '"SingleMainWindow"' || true)
[ -z "$entry_errors" ] || { echo "$entry_errors" >&2; fail "desktop-file-validate"; }
step "metainfo and desktop entry valid"

if [ "$(id -u)" -ne 0 ]; then
  echo "packages: not root, so not installed here (CI installs them)"
  echo "$passed passed, 0 failed"
  exit 0
fi

work=$(mktemp -d)
engine_pid=""
installed_before=$(dpkg-query -W -f='${Package} ' ostrel-mail ostrel-engine 2>/dev/null || true)
cleanup() {
  [ -n "$engine_pid" ] && kill "$engine_pid" 2>/dev/null && wait "$engine_pid" 2>/dev/null
  # Leave the machine as it was: packages this run put there go again.
  if [ -z "$installed_before" ]; then
    DEBIAN_FRONTEND=noninteractive dpkg --purge ostrel-mail ostrel-engine >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
if ! dpkg -i "${debs[@]}" >"$work/dpkg.log" 2>&1; then
  apt-get install -f -y -qq >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
fi
dpkg-query -W -f='${Status}\n' ostrel-mail ostrel-engine | grep -vq 'install ok installed' && fail "not installed"
libraries=$(ldd /usr/bin/ostrel-mail)
grep -q 'libostrel_app.so => /usr/bin/../lib/ostrel-mail/libostrel_app.so' <<<"$libraries" && ! grep -q 'not found' <<<"$libraries" \
  || { echo "$libraries" >&2; fail "the client does not find its libraries"; }
getent passwd ostrel-engine | grep -q ':/var/lib/ostrel-engine:' || fail "no ostrel-engine system user"
grep -q '^User=ostrel-engine$' /lib/systemd/system/ostrel-engine.service || fail "the unit does not run as ostrel-engine"
if command -v systemd-analyze >/dev/null; then
  unit_report=$(systemd-analyze verify /lib/systemd/system/ostrel-engine.service 2>&1) \
    || { echo "$unit_report" >&2; fail "systemd-analyze verify"; }
  [ -z "$unit_report" ] || { echo "$unit_report" >&2; fail "systemd-analyze verify reports: $unit_report"; }
fi
step "installed with dpkg"

# The installed engine on a database of its own and a free port.
db="$work/engine.db"
email=ana@ostrel.test
password=senha-do-pacote-1
/usr/bin/ostrel-engine add-account --db "$db" --email "$email" --password "$password" >/dev/null
/usr/bin/ostrel-engine serve --db "$db" --listen 127.0.0.1:0 >"$work/engine.log" 2>&1 &
engine_pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/engine.log")
  [ -n "$port" ] && break
  kill -0 "$engine_pid" 2>/dev/null || { cat "$work/engine.log" >&2; fail "the installed engine did not start"; }
  sleep 0.1
done
[ -n "$port" ] || fail "the installed engine never listened"
step "installed engine serves on 127.0.0.1:$port"

export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 QT_LOGGING_RULES='qt.qpa.*=false'
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# A service elsewhere over plain http is refused before anything else.
set +e
refusal=$(/usr/bin/ostrel-mail --server http://mail.example.com 2>&1 >/dev/null)
code=$?
set -e
[ "$code" -eq 2 ] && grep -q 'https://' <<<"$refusal" || fail "plain http elsewhere was not refused (exit $code: $refusal)"
step "installed client refuses http://mail.example.com: $refusal"

report="$work/driver.log"
set +e
timeout 120 tests/support/with-keyring.sh env LD_PRELOAD="$(realpath "$driver")" OSTREL_DRIVER_REPORT="$report" \
  OSTREL_DRIVER_EMAIL="$email" OSTREL_DRIVER_PASSWORD="$password" \
  /usr/bin/ostrel-mail --server "http://127.0.0.1:$port" >"$work/client.log" 2>&1
code=$?
set -e
if [ "$code" -ne 0 ] || ! grep -q '^signed in$' "$report" 2>/dev/null; then
  cat "$work/client.log" "$report" >&2 2>/dev/null || true
  fail "the installed client did not sign in and end cleanly (exit $code)"
fi
step "installed client signed in as $email against the installed engine and quit cleanly"

echo "$passed passed, 0 failed"
