#!/usr/bin/env bash
# The real program as a person meets it, on the display of xvfb-run: a first
# start sets up a vault by typing, a later start unlocks it by typing, and a
# second start while one runs exits at once, leaving the preferences as they
# were; the fixture vault opens with its password. Usage:
# startup.sh <program> <fixture maker> <fixture header>
set -euo pipefail
program=$1
fixture_maker=$2
fixture_header=$3
root=$(mktemp -d)
trap 'kill "${pid:-0}" 2>/dev/null || true; rm -rf "$root"' EXIT
export HOME=$root XDG_CONFIG_HOME=$root/.config XDG_RUNTIME_DIR=$root/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
# A sanitizer build leaves the toolkit's caches to the end of the process.
export LSAN_OPTIONS=suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp
prefs=$HOME/Documents/Fernhollow/Tarnwick.8/Preferences/Preferences.ini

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
main_window() { focus "^Tarnwick Vault [0-9]"; }

echo "first start: set-up"
"$program" &
pid=$!
type_line "Set-up" "ann@example.org"
type_line "Set-up" "correct horse"
type_line "Set-up" "correct horse"
focus "Set-up"
xdotool key Return
main_window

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
type_line "Unlock" "wrong horse"
focus "Unlock"
xdotool key Return
type_line "Unlock" "correct horse"
main_window
kill "$pid"
wait "$pid" || true
grep -q '^key06=1' "$prefs"

echo "the fixture vault, unlocked by typing"
"$fixture_maker" "$HOME" >/dev/null
password=$(sed -n 's/^inline constexpr char kFixturePassword\[\] = "\(.*\)";$/\1/p' "$fixture_header")
"$program" &
pid=$!
type_line "Unlock" "$password"
main_window
kill "$pid"
wait "$pid" || true
echo "passed"
