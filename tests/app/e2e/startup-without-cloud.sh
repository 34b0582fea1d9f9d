#!/usr/bin/env bash
# The real program on a fresh home folder where the cloud service cannot be
# reached (its address points where nothing listens), on a test display: the
# e-mail step offers to go on without the service, set-up ends in the main
# window, and the next start opens the vault with the right password after
# refusing a wrong one.
# Usage:
# startup-without-cloud.sh <program>
set -euo pipefail
program=$1
. "$(dirname "$0")/common.sh"
use_home_in "$root"
prefs=$HOME/Documents/Fernhollow/Tarnwick.8/Preferences/Preferences.ini
printf '[Cloud]\nBaseAddress=https://127.0.0.1:1/personal/webclient/\n' > "$XDG_CONFIG_HOME/tarnwick-vault/settings.ini"

echo "first start: set-up without the service"
"$program" &
pid=$!
type_line "^Tarnwick Vault [0-9]" "Ann@Example.org "
# The step says it cannot reach the service, "Try Again" holding the
# keyboard; the next button is "Continue without cloud".
see 'label="Continue without cloud"'
focus "^Tarnwick Vault [0-9]"
expect "Try Again holds the keyboard" keyboard_in 'label="Try Again"'
xdotool key Tab
expect "Tab gives the keyboard to Continue without cloud" keyboard_in 'label="Continue without cloud"'
xdotool key space
finish_setup "correct horse" # the account type: cloud sync disabled, no sync chosen
grep -q '^key17=ann@example.org' "$prefs"
grep -q '^key42=3' "$prefs"
grep -q '^key72=1' "$prefs"
grep -q '^key06=1' "$prefs"
kill "$pid"
wait "$pid" || true
# The sample records are in the vault.
vault=$(find "$HOME/Documents" -name TarnwickDatabase.tdb | head -1)
[ "$(sqlite3 "$vault" 'SELECT count(*) FROM RECORDSTABLE;')" -gt 0 ]

echo "later start: a wrong, then the right password"
"$program" &
pid=$!
unlock_wrong_then_right "wrong horse" "correct horse"
grep -q '^key33=0' "$prefs"
kill "$pid"
wait "$pid" || true
echo "passed"
