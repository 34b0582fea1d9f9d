#!/usr/bin/env bash
# Installations of the real program on test displays, through the local
# cloud test server:
# - Ann shares the first record of her list with Bob from the record
#   toolbar, Bob imports it from "Received Records" with the share password,
#   and his vault then holds it in the category "Shared" with Ann's texts.
# - A second installation of Ann's account joins while her first one runs
#   on another display. It deletes that record, minutes old, from its
#   window (a deletion stamped ahead of the record's change) and sends the
#   deletion; the first then edits its copy it had not received the deletion
#   for, and saves. Its edit is kept as a new record on both, the record
#   stays deleted on both, nothing else changes, and only the first is told,
#   once.
# Usage:
# share.sh <program>
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
# Sixteen characters each: the vault's texts are Blowfish-enciphered with
# its bytes, which is then also the key length OpenSSL's command takes.
ann_master="quarry lantern 1"
bob_master="harbour gate 222"
share_password="ferry pass"

. "$here/common.sh"
# Both password fields of the share dialog hold the share password.
two_passwords_typed() { [ "$(grep -Ec " length=${#share_password}( |$)" "$dump")" -ge 2 ]; }
start_cloud_server "$root/settings.ini"

# Ann's first installation keeps running on the display of this run while
# the others come and go on a second one: each has a screen of its own to
# be clicked and typed on.
declare -A display_of=([ann]=$DISPLAY) program_of=()
start_private_display display_of[bob]
display_of[ann2]=${display_of[bob]}
# Makes the installation $1 the one the helpers drive: its home, settings
# and run folder, its display, its window picture and its program ($pid).
as() {
    use_home_in "$root/$1"
    export DISPLAY=${display_of[$1]} TW_TEST_WINDOW_DUMP=$root/$1/windows.txt
    dump=$TW_TEST_WINDOW_DUMP
    pid=${program_of[$1]:-}
}
# Starts the program as a new installation $1: the one server, and no idle
# lock while it waits for the other installations' steps.
start_installation() {
    as "$1"
    cp "$root/settings.ini" "$XDG_CONFIG_HOME/tarnwick-vault/settings.ini"
    printf '[Lock]\nIdleMs=3600000\n' >> "$XDG_CONFIG_HOME/tarnwick-vault/settings.ini"
    "$program" &
    pid=$!
    program_of[$1]=$pid
    also_end+=" $pid"
}
# The texts of a vault column (hex of the blobs, one a line), deciphered
# with the master password ($1), up to their first zero byte, one a line.
decipher() {
    local hex key
    key=$(python3 -c 'import sys; print(sys.argv[1].encode().hex())' "$1")
    while read -r hex; do
        [ -n "$hex" ] || { echo; continue; }
        printf '%b' "$(sed 's/../\\x&/g' <<< "$hex")" |
            openssl enc -d -bf-ecb -nopad -K "$key" -provider legacy -provider default |
            tr -d '\000'
        echo
    done
}
query() { vault_sql "$1"; }
step "Ann sets up"
start_installation ann
type_line "^Tarnwick Vault [0-9]" "ann@example.org "
finish_setup "$ann_master"
# The first sync signs in; the share goes out in that session.
wait_for_requests saveSyncDiff.php 1 || fail "Ann's first sync did not reach the service"
step "Ann shares her first record with Bob"
# Share, on the record toolbar of the record shown.
click_for "^Share Securely$" within '^CRecordToolbar' 'label="Share"'
xdotool type --delay 10 "bob@example.org"
expect "the share's first field holds Bob's address" showing 'value="bob@example.org"'
xdotool key Tab
xdotool type --delay 10 "$share_password"
xdotool key Tab
xdotool type --delay 10 "$share_password"
expect "both share password fields hold the password" two_passwords_typed
xdotool key Return
answer Return "successfully"
expect "no question is left open after the share" no_question
descriptions=$(query "SELECT hex(VALUE1) FROM RECORDSTABLE;" | decipher "$ann_master")

step "Bob sets up"
start_installation bob
type_line "^Tarnwick Vault [0-9]" "bob@example.org "
finish_setup "$bob_master"
wait_for_requests saveSyncDiff.php 2 || fail "Bob's first sync did not reach the service"
before=$(vault_count)
step "Bob imports the share"
menu_for "^Shared Records$" "Received Records"
# The first row of the share list, then "Import now".
click "$(place row '^CSharesListbox' 0)"
expect "the click selects the first share" showing_within '^CSharesListbox' '^row 0 .* selected$'
click_for "^Enter the shared item's password$" within '^CSharedSummaryDlg' 'label="Import now"'
xdotool type --delay 10 "$share_password"
expect "the share password field holds the password" showing_within '^CSharePasswordDlg' " length=${#share_password}( |$)"
xdotool key Return
answer Return "received successfully"
expect "no question is left open after the import" no_question
# The import ends in a cloud sync; the rows are in the file already.
wait_for_requests saveSyncDiff.php 3 || fail "the sync after the import did not reach the service"
step "Bob's vault holds the share"
kill "$pid"
wait "$pid" || true

after=$(vault_count)
[ "$after" -eq $((before + 1)) ] || fail "Bob's vault went from $before to $after records"
# The category named "Shared", and the one record in it with one of Ann's
# descriptions.
shared_uid=
while read -r uid; do
    name=$(query "SELECT hex(NAME) FROM CATEGORIESTABLE WHERE UID = '$uid';" | decipher "$bob_master")
    [ "$name" = "Shared" ] && shared_uid=$uid
done < <(query "SELECT UID FROM CATEGORIESTABLE;")
[ -n "$shared_uid" ] || fail "Bob's vault has no category Shared"
received=$(query "SELECT hex(VALUE1) FROM RECORDSTABLE WHERE CATEGORYUID = '$shared_uid';" | decipher "$bob_master")
[ "$(echo "$received" | wc -l)" -eq 1 ] && [ -n "$received" ] || fail "in Shared: '$received'"
grep -qxF "$received" <<< "$descriptions" || fail "'$received' is not one of Ann's records"
echo "Bob's vault holds '$received' in Shared"

# Every record of the vault of the installation in use, one a line: its UID,
# flags (1: deleted, 2: taken by the service), stamp, its texts enciphered
# (a record's copies hold the same) but for the description and the date of
# its last save, its category and type, then its description. (A save
# stores a look the same as its type's as none of its own.) None before the
# vault is made.
records() {
    query "SELECT UID, FLAGS, DATESTAMP, hex(VALUE2) || hex(VALUE3) || hex(VALUE4) || hex(VALUE5) || hex(VALUE6) ||
        hex(VALUE7) || hex(VALUE8) || hex(VALUE9) || hex(NOTES) || hex(ATT_NAME) || hex(CATEGORYUID) ||
        hex(TYPEUID), hex(VALUE1) FROM RECORDSTABLE ORDER BY DUID;" 2> /dev/null | python3 -c "$describe" "$ann_master"
}
# The rows' descriptions deciphered by one OpenSSL call (the cipher takes
# each block alone), each up to its first zero byte.
describe='
import subprocess, sys
rows = [line.rstrip("\n").split("|") for line in sys.stdin if line.strip()]
blob = bytes.fromhex("".join(row[4] for row in rows))
key = sys.argv[1].encode().hex()
plain = subprocess.run(["openssl", "enc", "-d", "-bf-ecb", "-nopad", "-K", key, "-provider", "legacy",
                        "-provider", "default"], input=blob, capture_output=True, check=True).stdout if blob else b""
at = 0
for uid, flags, stamp, texts, hex_description in rows:
    size = len(hex_description) // 2
    print(uid, flags, stamp, texts or "-", plain[at:at + size].split(b"\0")[0].decode("utf-8", "replace"))
    at += size
'
# The stored content of the record of UID $1, for copies to compare: all
# but its look, which a copy that has its type's stores either way.
content_of() {
    query "SELECT hex(VALUE1), hex(VALUE2), hex(VALUE3), hex(VALUE4), hex(VALUE5), hex(VALUE6), hex(VALUE7),
        hex(VALUE8), hex(VALUE9), hex(VALUE10), hex(NOTES), hex(ATT_NAME), CATEGORYUID, TYPEUID, DATESTAMP
        FROM RECORDSTABLE WHERE UID = '$1';"
}
# The descriptions of the records not deleted, sorted, one a line.
live_descriptions() { records | awk '$2 % 2 == 0' | cut -d' ' -f5- | sort; }
# The line of records whose UID is $1.
record_line() { records | awk -v uid="$1" '$1 == uid'; }
# The first record line whose description is $1 and which is not deleted.
live_record() { records | awk -v d="$1" '$2 % 2 == 0 { u = $1; $1 = $2 = $3 = $4 = ""; sub(/^ +/, ""); if ($0 == d) { print u; exit } }'; }
# Waits (a guard of 120 s: a sync on a busy machine) until the command after
# $1 holds on the vault of the installation in use; else fails saying $1.
# Each look deciphers: half a second apart, so as not to slow the programs
# it waits for.
vault_shows() {
    local what=$1 start=$EPOCHREALTIME
    shift
    until "$@"; do
        within "$start" 120 || fail "$what (after $(since "$start") s):"$'\n'"$(records)"
        nap 0.5
    done
}
# The syncs the installation in use has completed, from its log.
syncs_done() {
    grep -c 'OnCloudSyncCompleted STOPPED' "$(find "$HOME/Documents" -name 'TarnwickVault.log' | head -1)" || true
}
# Sync Now (F5) in the main window, and waits until that sync completed.
sync_now() {
    local before
    before=$(syncs_done)
    main_window
    xdotool key F5
    vault_shows "a sync completed after F5" sync_after "$before"
}
sync_after() { [ "$(syncs_done)" -gt "$1" ]; }
# Vault questions for vault_shows: a record described $1 is not deleted; the
# record of UID $1 is deleted and taken by the service (which then holds the
# deletion: the row goes); Ann's edit is kept as a record of its own, taken
# by the service.
has_live() { [ -n "$(live_record "$1")" ]; }
taken_deleted() { [ -z "$(query "SELECT 1 FROM RECORDSTABLE WHERE UID = '$1';")" ] || flags_hold "$1" 3; }
# The record of UID $1 is there and its flags hold those of $2.
flags_hold() {
    local flags
    flags=$(query "SELECT FLAGS FROM RECORDSTABLE WHERE UID = '$1';")
    [ -n "$flags" ] && [ $((flags & $2)) -eq "$2" ]
}
kept_uid() { live_record "$edited"; }
# A window question: the record list holds $1 rows.
list_shows() { [ "$($windows rows "$dump" '^CRecordListCtrl')" = "$1" ]; }
kept_taken() { flags_hold "$(kept_uid)" 2; }

step "Ann's first installation shows the record she shared"
as ann
look
shown=$($windows value "$dump" '^CDescriptionWnd')
r_uid=$(live_record "$shown")
[ -n "$r_uid" ] || fail "no record described '$shown' in Ann's vault:"$'\n'"$(records)"
r_line=$(record_line "$r_uid")
r_texts=$(cut -d' ' -f4 <<< "$r_line")
[ "$(grep -cxF "$shown" <<< "$(live_descriptions)")" -eq 1 ] || fail "more than one record is described '$shown'"
before_ann=$(live_descriptions)
echo "the record: '$shown', UID $r_uid"

step "a second installation of Ann's account joins and deletes that record"
start_installation ann2
type_line "^Tarnwick Vault [0-9]" "ann@example.org "
# The account exists: its password unlocks, and the first sync brings its
# records.
unlock_with "$ann_master"
main_window
vault_shows "the second installation received '$shown'" has_live "$shown"
# Deleting a record changed in the last 1,000 s stamps the deletion that far
# ahead of now: the sample records were made at Ann's set-up, and the test's
# time limit (600 s) ends a run long before that could be otherwise.
changed=$(record_line "$(live_record "$shown")" | cut -d' ' -f3)
[ $(($(date +%s) - changed)) -lt 900 ] || fail "'$shown' was changed at $changed, not in the last 900 s"
click "$(place row '^CRecordListCtrl' 0)"
expect "the first row shows '$shown'" value_is '^CDescriptionWnd' "$shown"
for try in 1 2 3; do
    click "$(place within '^CRecordToolbar' 'label="Trash"')"
    holds_within 5 question_open && break
    [ "$try" -lt 3 ] || fail "no question after clicking Trash"
done
answer Return "delete this record"
answer Return "deleted"
vault_shows "the deletion reached the service" taken_deleted "$r_uid"

step "Ann's first installation edits the record and saves"
as ann
edited="$shown, edited"
main_window
click_to_type '^CDescriptionWnd' 'CFieldText'
xdotool key End
xdotool type --delay 10 ", edited"
expect "the description holds the edit" value_is '^CDescriptionWnd' "$edited"
xdotool key ctrl+s
# The save sends the edit, receiving first: the deletion meets it.
holds_within 120 question_matches "kept as a new record" ||
    fail "Ann was not told her edit was kept"$'\n'"what the looks saw:"$'\n'"${looks%$'\n'}"
answer Return "kept as a new record"
vault_shows "the kept record reached the service" kept_taken
sync_now
expect "Ann is told only once" no_question

step "the second installation syncs"
as ann2
sync_now
vault_shows "the second installation received the kept record" has_live "$edited"
expect "the second installation is told nothing" no_question

step "both vaults hold the edit as a new record and the record deleted"
expected=$(awk -v old="$shown" -v new="$edited" '$0 == old { $0 = new } 1' <<< "$before_ann" | sort)
kept_content=
for installation in ann ann2; do
    as "$installation"
    kept=$(kept_uid)
    # One record on both, as Ann saved it.
    [ -n "$kept_content" ] || kept_content=$(content_of "$kept")
    [ "$(content_of "$kept")" = "$kept_content" ] ||
        fail "$installation: the kept record differs:"$'\n'"$(content_of "$kept")"$'\n'"$kept_content"
    [ "$kept" != "$r_uid" ] || fail "$installation: the edit is on the deleted record's UID"
    [ "$(record_line "$kept" | cut -d' ' -f4)" = "$r_texts" ] ||
        fail "$installation: the kept record's texts differ:"$'\n'"$(record_line "$kept")"$'\n'"$r_line"
    line=$(record_line "$r_uid")
    [ -z "$line" ] || [ $(($(cut -d' ' -f2 <<< "$line") & 1)) -eq 1 ] || fail "$installation: '$shown' is not deleted"
    [ "$(live_descriptions)" = "$expected" ] ||
        fail "$installation holds other records:"$'\n'"$(diff <(echo "$expected") <(live_descriptions))"
    # And the window shows them: the list without the deleted record.
    expect "$installation's list shows the $(grep -c '' <<< "$expected") records" list_shows "$(grep -c '' <<< "$expected")"
done
as ann
expect "Ann's form shows her edit" value_is '^CDescriptionWnd' "$edited"
echo "passed"
