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
# Each step waits for what it brings and fails, naming itself, when that does
# not come (common.sh: step, expect, fail).
nav() { click "$(place row '^CIconListBox' "$1")"; }
# Trash, until its question shows.
ask_trash() {
    for _ in 1 2 3; do
        click "$(place center 'label="Trash"')"
        holds_within 5 question_open && return 0
    done
    fail "no question after clicking Trash"
}
# The records view with row $1 opened: its form shows its fields and a
# description.
open_record() {
    click "$(place row '^CRecordListCtrl' "$1")"
    expect "the form shows the fields of row $1" showing '^CFieldWnd .*label="[^"]'
    expect "the form shows the description of row $1" has_description
}
has_description() { [ -n "$($windows value "$dump" '^CDescriptionWnd')" ]; }
# Rows of the record list, or what shows instead: never 0 for a list that
# is not there.
list_rows() { $windows rows "$dump" '^CRecordListCtrl' 2> /dev/null || echo "no record list in the window picture"; }
# Searches for $1: the search box takes the keyboard, holds exactly $1, and
# the list then holds $2 rows.
search_for() {
    local _
    step "search for '$1', $2 rows"
    # Said when the keyboard is elsewhere: a closed dialog leaves it to no
    # window on a display without a window manager.
    look
    showing '^CMainFrame .* active' ||
        echo "(the main window does not hold the keyboard: $($windows seen "$dump"); the display gives it to" \
            "'$(xdotool getwindowfocus getwindowname 2>/dev/null || echo none)')"
    main_window
    expect "the main window holds the keyboard" showing '^CMainFrame .* active'
    xdotool key ctrl+f
    expect "ctrl+f gives the search box the keyboard" keyboard_in '^CSearchEdit'
    xdotool key End
    xdotool key --repeat 30 --delay 5 BackSpace
    expect "the search box empties" value_is '^CSearchEdit' ""
    [ -z "$1" ] || xdotool type --delay 10 "$1"
    expect "the search box holds '$1' (it holds '$($windows value "$dump" '^CSearchEdit' 2>&1)')" \
        value_is '^CSearchEdit' "$1"
    holds_within 30 rows_are "$2" ||
        fail "searching for '$1' shows $(list_rows) rows, not $2"$'\n'"what the looks saw:"$'\n'"${looks%$'\n'}"
}
rows_are() { [ "$(list_rows)" = "$1" ]; }
# The form edits while the record toolbar offers Save.
editing() { showing_within '^CRecordToolbar' 'label="Save"'; }
not_editing() { showing '^CRecordToolbar' && ! editing; }
# The records as saved: the vault's rows of the records not deleted, without
# their view counts, which opening a record changes.
saved_records() {
    vault_sql "SELECT UID, DUID, CATEGORYUID, TYPEUID, VALUE1, VALUE2, VALUE3, VALUE4, VALUE5, VALUE6, VALUE7, VALUE8,
        VALUE9, VALUE10, ATT_NAME, NOTES, ICONID, MASK FROM RECORDSTABLE WHERE (FLAGS & 1) = 0 ORDER BY DUID;" quote
}
count_lines() { if [ -z "$1" ]; then echo 0; else grep -c '' <<< "$1"; fi; }
# Saves the form being edited: it was editing, the save leaves edit mode, and
# the vault then holds one record more ($1 "new") or as many with one
# changed ($1 "changed").
save() {
    local before after _
    expect "the form edits before the save (the toolbar offers Save)" editing
    before=$(saved_records)
    xdotool key ctrl+s
    expect "the save left edit mode (Save still on the record toolbar)" not_editing
    for _ in $(seq 300); do
        after=$(saved_records)
        case $1 in
        new) [ "$(count_lines "$after")" -eq $(($(count_lines "$before") + 1)) ] && return 0 ;;
        changed) [ "$(count_lines "$after")" -eq "$(count_lines "$before")" ] && [ "$after" != "$before" ] &&
            return 0 ;;
        esac
        sleep 0.1
    done
    fail "the save is not in the vault: $(count_lines "$before") records before it, $(count_lines "$after") after," \
        "expected a $1 record"
}
# Exit from the application menu, with no question open, and the program
# ends well. A program still running is a failure, with what it shows.
quit_program() {
    local _ status=0
    step "quit from the menu"
    expect "no question is open before Exit" no_question
    open_menu
    choose_entry "Exit"
    # A sanitizer build's exit checks the heap for leaks: seconds on a busy
    # machine.
    for _ in $(seq 600); do
        if ! kill -0 "$pid" 2> /dev/null; then
            wait "$pid" || status=$?
            [ "$status" -eq 0 ] || fail "the program ended with status $status"
            return 0
        fi
        sleep 0.2
    done
    fail "the program did not end after Exit"
}

step "unlock"
"$program" &
pid=$!
unlock_with "$password"
main_window
expect "the records view shows a record" showing '^CRecordDetailsForm'

for round in 0 1 2; do
    step "every view and back, round $round: Dashboard"
    nav 1 # without cloud sync the person is asked first
    focus "^Tarnwick Dashboard$"
    click "$(place center 'label="View in limited mode')"
    expect "the dashboard shows" showing '^CDashboard'
    expect "no question is left open over the dashboard" no_question
    step "every view and back, round $round: Backup"
    nav 2 # Backup asks to switch to cloud sync; No stays
    expect "Backup asks to switch to cloud sync" question_open
    xdotool key Escape
    expect "the switch question closes on Escape" no_question
    step "every view and back, round $round: Settings, Categories, Types, Records"
    nav 3
    expect "the settings show" showing '^CSettingsListPane'
    nav 4
    expect "the categories show" showing '^CCategoryDetailsPane'
    nav 5
    expect "the types show" showing '^CTypesDetailsPane'
    nav 0
    open_record "$round"
done

step "add 'E2E Lighthouse'"
xdotool key ctrl+n
expect "a new record's form with an empty description" value_is '^CDescriptionWnd' ""
click_to_type '^CDescriptionWnd' 'CFieldText'
xdotool type --delay 10 "E2E Lighthouse"
expect "the description holds what was typed" value_is '^CDescriptionWnd' "E2E Lighthouse"
save new
search_for "E2E Lighthouse" 1
expect "the form shows the record found" value_is '^CDescriptionWnd' "E2E Lighthouse"
step "edit its user name"
# A click into a field starts the edit, which shows the empty fields too.
click "$(place within '^CDescriptionWnd' 'CFieldText')"
expect "the edit shows the user name field" showing '^CFieldWnd .*label="User'
click_to_type '^CFieldWnd .*label="User' 'CFieldText' 1
xdotool type --delay 10 "keeper"
expect "the user name holds what was typed" showing 'value="keeper"'
save changed
expect "the saved form shows the user name" showing 'value="keeper"'
step "trash it"
before=$(vault_count)
ask_trash
answer Return "delete this record"
answer Return "deleted"
expect "no question is left open after the trash" no_question
for _ in $(seq 300); do
    [ "$(vault_count)" -eq $((before - 1)) ] && break
    sleep 0.1
done
[ "$(vault_count)" -eq $((before - 1)) ] || fail "the vault holds $(vault_count) records, not $((before - 1))"
search_for "E2E Lighthouse" 0
step "add 'E2E Kept'"
xdotool key ctrl+n
expect "a new record's form with an empty description" value_is '^CDescriptionWnd' ""
click_to_type '^CDescriptionWnd' 'CFieldText'
xdotool type --delay 10 "E2E Kept"
expect "the description holds what was typed" value_is '^CDescriptionWnd' "E2E Kept"
save new
kept=$(vault_count)
quit_program

step "start again: the lock comes over an open question"
# Short enough to wait for, and long enough for the slowest step between two
# inputs on a busy machine.
printf '[Lock]\nIdleMs=30000\n' > "$XDG_CONFIG_HOME/tarnwick-vault/settings.ini"
"$program" &
pid=$!
unlock_with "$password"
main_window
open_record 0
before=$(list_rows)
[ "$before" = "$kept" ] || fail "the list holds $before rows after the restart, the vault $kept records"
ask_trash # Are you sure? Left open until the lock.
expect "the question is the trash's" question_matches "delete this record"
# The idle period, then the lock's own work, which a busy machine slows.
holds_within 120 question_gone "delete this record" ||
    fail "the question stayed open over the lock"$'\n'"what the looks saw:"$'\n'"${looks%$'\n'}"
step "unlock after the lock"
unlock_with "$password"
main_window
expect "the records view is back" showing '^CRecordListPane'
[ "$(list_rows)" = "$before" ] || fail "the list holds $(list_rows) rows after the lock, not $before"
[ "$(vault_count)" = "$kept" ] || fail "the vault holds $(vault_count) records after the lock, not $kept"
search_for "E2E Kept" 1
search_for "E2E Lighthouse" 0
search_for "" "$before"
step "a view and back after the lock"
nav 3
expect "the settings show" showing '^CSettingsListPane'
nav 0
open_record 1
quit_program
echo "passed"
