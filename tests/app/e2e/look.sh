#!/usr/bin/env bash
# The end-to-end tests' look against a stand-in for the program that answers
# every signal with the picture of no window at all, as the program does
# between the lock hiding every window and the unlock window showing: an
# empty picture is an answer, taken at once.
set -euo pipefail
export TW_TEST_DISPLAY=inherit
. "$(dirname "$0")/common.sh"
use_home_in "$root"
# The picture is replaced whole, as the program replaces it.
(
    trap ': > "$dump.part" && mv -f "$dump.part" "$dump"' USR1
    echo "$BASHPID" > "$dump.ready"
    while :; do sleep 0.05; done
) &
pid=$!
step "three looks at a program that shows nothing"
for _ in 1 2 3; do
    look
    [ ! -s "$dump" ] || fail "the stand-in's picture is not empty"
done
no_question || fail "a picture of nothing asks a question"
! showing . || fail "a picture of nothing shows a window"
echo "passed"
