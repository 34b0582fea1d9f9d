#!/usr/bin/env bash
# The real program as a person meets it, on a test display: a first
# start sets up a vault by typing, a later start unlocks it in the unlock
# window by typing, and a second start while one runs exits at once, leaving
# the preferences as they were; the fixture vault opens with its password.
# Usage:
# startup.sh <program> <fixture maker> <fixture header>
set -euo pipefail
program=$1
fixture_maker=$2
fixture_header=$3
. "$(dirname "$0")/common.sh"
use_home_in "$root"
prefs=$HOME/Documents/Fernhollow/Tarnwick.8/Preferences/Preferences.ini
# The cloud service, played on this machine with an account store: sign-up
# makes the account, sign-in checks its password.
start_cloud_server "$XDG_CONFIG_HOME/tarnwick-vault/settings.ini"

echo "first start: set-up"
"$program" &
pid=$!
type_line "^Tarnwick Vault [0-9]" "Ann@Example.org "
finish_setup "correct horse"
grep -q '^key17=ann@example.org' "$prefs"

echo "second start while the first runs"
# The start-up's progress window carries the same title; the main window
# stores its view (key65) once it is built. The first start goes on writing
# (its first sync ends when it ends), so it is held still while the second
# runs: whatever changes then was written by the second.
for _ in $(seq 100); do
    grep -q '^key65=' "$prefs" && break
    sleep 0.2
done
# Held still only once its first sync ended and it answered a look, between
# two events: stopped inside a call that holds the display to itself, it
# would hold every other client of the display, the second start included.
log=$(find "$HOME/Documents" -name 'TarnwickVault.log' 2>/dev/null | head -1)
for _ in $(seq 600); do
    grep -q 'OnCloudSyncCompleted STOPPED' "$log" 2>/dev/null && break
    sleep 0.2
    [ -n "$log" ] || log=$(find "$HOME/Documents" -name 'TarnwickVault.log' 2>/dev/null | head -1)
done
look > /dev/null
kill -STOP "$pid"
before=$(sha256sum "$prefs")
# It ends at once; the guard is long enough for a sanitizer build's start on
# a busy machine.
status=0
timeout 120 "$program" || status=$?
after=$(sha256sum "$prefs")
kill -CONT "$pid"
[ "$status" -eq 0 ] || fail "the second start ended with status $status (124: still running after 120 s)"
[ "$after" = "$before" ] || { echo "the second start changed the preferences" >&2; exit 1; }
kill "$pid"
wait "$pid" || true

echo "later start: unlock with a wrong, then the right password"
"$program" &
pid=$!
unlock_wrong_then_right "wrong horse" "correct horse"
kill "$pid"
wait "$pid" || true
grep -q '^key06=1' "$prefs"

echo "the fixture vault, unlocked by typing"
"$fixture_maker" "$HOME" >/dev/null
password=$(fixture_password "$fixture_header")
"$program" &
pid=$!
unlock_with "$password"
main_window
kill "$pid"
wait "$pid" || true
echo "passed"
