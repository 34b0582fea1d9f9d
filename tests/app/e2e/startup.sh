#!/usr/bin/env bash
# The real program as a person meets it, on the display of xvfb-run: a first
# start sets up a vault by typing, a later start unlocks it in the unlock
# window by typing, and a second start while one runs exits at once, leaving
# the preferences as they were; the fixture vault opens with its password.
# Usage:
# startup.sh <program> <fixture maker> <fixture header>
set -euo pipefail
program=$1
fixture_maker=$2
fixture_header=$3
root=$(mktemp -d)
trap 'kill "${pid:-0}" "${server:-0}" 2>/dev/null || true; wait "${server:-0}" 2>/dev/null || true; rm -rf "$root"' EXIT
export HOME=$root XDG_CONFIG_HOME=$root/.config XDG_RUNTIME_DIR=$root/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
# A sanitizer build leaves the toolkit's caches to the end of the process.
export LSAN_OPTIONS=suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp
prefs=$HOME/Documents/Fernhollow/Tarnwick.8/Preferences/Preferences.ini

# The cloud service, played on this machine with an account store: sign-up
# makes the account, sign-in checks its password.
server_log=$root/server.out
bash "$(cd "$(dirname "$0")/../../.." && pwd)/scripts/cloud-test-server" --port 0 --account-store \
    --settings "$XDG_CONFIG_HOME/tarnwick-vault/settings.ini" > "$server_log" 2>&1 &
server=$!
for _ in $(seq 100); do
    grep -q '^Settings:' "$server_log" && break
    sleep 0.2
done
grep -q '^Settings:' "$server_log" || { cat "$server_log" >&2; exit 1; }

# Waits (at most about 20 s, a guard only) for a visible window whose name
# matches, and gives it the keyboard.
focus() {
    local id
    for _ in $(seq 100); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
        if [ -n "$id" ]; then
            xdotool windowfocus --sync "$id" 2>/dev/null || true
            sleep 0.3
            return 0
        fi
        sleep 0.2
    done
    echo "no window named '$1'" >&2
    return 1
}
type_line() {
    focus "$1"
    xdotool type --delay 10 "$2"
    xdotool key Return
    sleep 0.3
}
# The progress and unlock windows have the main window's title; the main
# window is the wide one (at least its minimum width).
unlock_window() { focus "^Tarnwick Vault [0-9]"; }
main_window() {
    local id width
    for _ in $(seq 100); do
        for id in $(xdotool search --onlyvisible --name "^Tarnwick Vault [0-9]" 2>/dev/null || true); do
            # The window may be gone by now (the progress window closes).
            width=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | sed -n 's/^WIDTH=//p' || true)
            if [ "${width:-0}" -ge 800 ]; then
                xdotool windowfocus --sync "$id" 2>/dev/null || true
                sleep 0.3
                return 0
            fi
        done
        sleep 0.2
    done
    echo "no main window" >&2
    return 1
}
unlock_with() {
    unlock_window
    xdotool type --delay 10 "$1"
    xdotool key Return
    sleep 0.3
}

echo "first start: set-up"
"$program" &
pid=$!
type_line "^Tarnwick Vault [0-9]" "Ann@Example.org "
focus "^Set Password$"
xdotool type --delay 10 "correct horse"
xdotool key Tab Tab
xdotool type --delay 10 "correct horse"
xdotool key Return
sleep 0.3
focus "^Select Account Type$"
xdotool key Return
sleep 0.3
focus "^Setup Complete$"
xdotool key Return
focus "^Tarnwick Vault$" # the sample records cannot be imported yet
xdotool key Return
main_window
grep -q '^key17=ann@example.org' "$prefs"

echo "second start while the first runs"
# The start-up's progress window carries the same title; the main window
# stores its view (key65) once it is built, and the first start writes
# nothing after that.
for _ in $(seq 100); do
    grep -q '^key65=' "$prefs" && break
    sleep 0.2
done
before=$(sha256sum "$prefs")
timeout 20 "$program"
[ "$(sha256sum "$prefs")" = "$before" ] || { echo "the second start changed the preferences" >&2; exit 1; }
kill "$pid"
wait "$pid" || true

echo "later start: unlock with a wrong, then the right password"
"$program" &
pid=$!
unlock_with "wrong horse"
focus "^Tarnwick Vault$" # the wrong password's message
xdotool key Return
unlock_with "correct horse"
main_window
kill "$pid"
wait "$pid" || true
grep -q '^key06=1' "$prefs"

echo "the fixture vault, unlocked by typing"
"$fixture_maker" "$HOME" >/dev/null
password=$(sed -n 's/^inline constexpr char kFixturePassword\[\] = "\(.*\)";$/\1/p' "$fixture_header")
"$program" &
pid=$!
unlock_with "$password"
main_window
kill "$pid"
wait "$pid" || true
echo "passed"
