#!/usr/bin/env bash
# Two installations of the real program on a test display share
# records through the local cloud test server: Ann shares the first record
# of her list with Bob from the record toolbar, Bob imports it from
# "Received Records" with the share password, and his vault then holds it in
# the category "Shared" with Ann's texts.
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

# An installation of its own: home, settings (the one server) and run folder.
use_home() {
    use_home_in "$root/$1"
    cp "$root/settings.ini" "$XDG_CONFIG_HOME/tarnwick-vault/settings.ini"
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
use_home ann
"$program" &
pid=$!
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
kill "$pid"
wait "$pid" || true

step "Bob sets up"
use_home bob
"$program" &
pid=$!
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
echo "passed: '$received' in Shared"
