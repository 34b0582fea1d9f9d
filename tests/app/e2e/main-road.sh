#!/usr/bin/env bash
# The main road of daily use on the fixture vault, driven by real input on
# a test display: unlock; every navigation entry and back to the
# records three times, a record opened each time; a record added, edited,
# saved, searched for and deleted, another added; quit. A second start finds
# the changes, the idle lock comes over an open confirmation box, and the
# unlock brings back a working window. The program tells what it shows
# through its window picture (TW_TEST_WINDOW_DUMP, on SIGUSR1); it must end
# well, so a crash or a sanitizer report fails the test.
# Usage:
# main-road.sh <program> <fixture maker> <fixture header>
set -euo pipefail
program=$1
fixture_maker=$2
fixture_header=$3
. "$(dirname "$0")/common.sh"
use_home_in "$root"
"$fixture_maker" "$HOME" >/dev/null
password=$(fixture_password "$fixture_header")
nav() { look; click "$($windows row "$dump" '^CIconListBox' "$1")"; }
# Trash, until its question shows.
ask_trash() { click_for "^Tarnwick Vault$" center 'label="Trash"'; }
# The records view with a record opened: its form shows its fields.
open_record() {
    local at=""
    for _ in $(seq 50); do
        look
        at=$($windows row "$dump" '^CRecordListCtrl' "$1" 2>/dev/null) && break
        sleep 0.2
    done
    click "$at"
    see '^CFieldWnd .*label="[^"]'
    for _ in $(seq 50); do
        [ -n "$($windows value "$dump" '^CDescriptionWnd' 2>/dev/null)" ] && return 0
        sleep 0.1
        look
    done
    echo "the opened record shows no description" >&2
    return 1
}
# Rows of the record list; an empty list may hide it.
rows() { $windows rows "$dump" '^CRecordListCtrl' 2>/dev/null || echo 0; }
# Searches for $1 and waits (a guard only) until the list holds $2 rows.
search_for() {
    xdotool key ctrl+f
    sleep 0.3
    xdotool key End
    xdotool key --repeat 30 --delay 5 BackSpace
    [ -z "$1" ] || xdotool type --delay 10 "$1"
    for _ in $(seq 50); do
        look
        [ "$(rows)" = "$2" ] && return 0
        sleep 0.1
    done
    echo "searching for '$1' shows $(rows) rows, not $2" >&2
    return 1
}
save() {
    xdotool key ctrl+s
    sleep 0.3
}
# Exit is the menu's last entry. On a busy machine the menu can open after
# the keys were sent; then it is closed and opened again, and a program that
# still does not end fails the test instead of waiting for ever.
quit_program() {
    for _ in 1 2 3; do
        look
        click_to_type "$(place within '^CTopBar' 'CAppButton')"
        xdotool key Up Return
        for _ in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || { wait "$pid"; return; }
            sleep 0.2
        done
        xdotool key Escape
    done
    echo "the program did not end from its menu" >&2
    kill "$pid"
    wait "$pid" || true
    return 1
}

echo "unlock"
"$program" &
pid=$!
unlock_with "$password"
main_window
see '^CRecordDetailsForm'

echo "every view and back, three times"
for round in 0 1 2; do
    nav 1 # Dashboard: without cloud sync the person is asked first
    focus "^Tarnwick Dashboard$"
    look
    click "$($windows center "$dump" 'label="View in limited mode')"
    see '^CDashboard'
    nav 2 # Backup asks to switch to cloud sync; No stays
    focus "^Tarnwick Vault$"
    xdotool key Escape
    sleep 0.4
    nav 3
    see '^CSettingsListPane'
    nav 4
    see '^CCategoryDetailsPane'
    nav 5
    see '^CTypesDetailsPane'
    nav 0
    open_record "$round"
done

echo "add, edit, save, search, delete"
xdotool key ctrl+n
value_becomes '^CDescriptionWnd' ""
click_to_type "$(place within '^CDescriptionWnd' 'CFieldText')"
xdotool type --delay 10 "E2E Lighthouse"
save
search_for "E2E Lighthouse" 1
value_becomes '^CDescriptionWnd' "E2E Lighthouse"
# A click into a field starts the edit, which shows the empty fields too.
click "$(place within '^CDescriptionWnd' 'CFieldText')"
see '^CFieldWnd .*label="User'
click_to_type "$(place within '^CFieldWnd .*label="User' 'CFieldText' 1)"
xdotool type --delay 10 "keeper"
save
see 'value="keeper"'
ask_trash # Are you sure?
xdotool key Return
focus "^Tarnwick Vault$" # deleted
xdotool key Return
search_for "E2E Lighthouse" 0
xdotool key ctrl+n
value_becomes '^CDescriptionWnd' ""
click_to_type "$(place within '^CDescriptionWnd' 'CFieldText')"
xdotool type --delay 10 "E2E Kept"
save
quit_program

echo "start again: the lock over a question, then the changes are there"
# Short enough to wait for, and long enough for the slowest step between two
# inputs on a busy machine.
printf '[Lock]\nIdleMs=20000\n' > "$XDG_CONFIG_HOME/tarnwick-vault/settings.ini"
"$program" &
pid=$!
unlock_with "$password"
main_window
open_record 0
before=$(rows)
ask_trash # Are you sure? Left open until the lock.
for _ in $(seq 300); do
    xdotool search --onlyvisible --name "^Tarnwick Vault$" >/dev/null 2>&1 || break
    sleep 0.2
done
if xdotool search --onlyvisible --name "^Tarnwick Vault$" >/dev/null 2>&1; then
    echo "the question stayed over the lock" >&2
    exit 1
fi
unlock_with "$password"
main_window
see '^CRecordListPane'
[ "$(rows)" = "$before" ]
search_for "E2E Kept" 1
search_for "E2E Lighthouse" 0
search_for "" "$before"
nav 3
see '^CSettingsListPane'
nav 0
open_record 1
quit_program
echo "passed"
