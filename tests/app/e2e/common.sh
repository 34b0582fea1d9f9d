# The helpers of the tests that drive the real program by typing on a test
# display. Sourced.
# How a script drives the program:
# - It sees only what the program's window picture shows (look; windows.py
#   reads it) and clicks what the picture places (place, see, click_for,
#   menu_for), never a computed spot; keys go only to a control that has the
#   keyboard (keyboard_in, click_to_type, typed).
# - Each step says what it does (step), waits for its effect (expect: up to
#   30 s) and fails naming itself and what did not happen (fail), with the
#   looks, the picture, the vault's records and the program's log. There is
#   no fixed pause: a busy machine answers late, not wrongly.
# - The vault is read with sqlite3 (vault_sql), opened for writing as the
#   program's own reader opens it.
# - An idle lock set for a test outlasts its slowest step under load.

# Each run works in a folder of its own, removed at the end together with the
# program ($pid, woken if it was held still), the cloud test server
# ($server) and the displays started here ($display_servers), and whatever
# else a script started and listed in $also_end.
root=$(mktemp -d)
display_servers=
trap 'for p in ${pid:-} ${also_end:-} ${server:-} ${display_servers:-}; do kill "$p" 2>/dev/null || true; kill -CONT "$p" 2>/dev/null || true; done
      [ -z "${server:-}" ] || wait "$server" 2>/dev/null || true
      rm -rf "$root"' EXIT
# Starts an Xvfb of this run's own and puts its display (":N") in the
# variable named $1 once it serves; -displayfd picks a free one and writes
# its number then.
start_private_display() {
    local file
    file=$(mktemp "$root/display.XXXXXX")
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$file" > /dev/null 2>&1 &
    display_servers+=" $!"
    for _ in $(seq 300); do
        grep -q . "$file" 2>/dev/null && break
        sleep 0.1
    done
    grep -q . "$file" || { echo "Xvfb did not start" >&2; return 1; }
    printf -v "$1" ':%s' "$(head -1 "$file")"
}
# The display: the one ctest hands out from the pool of scripts/test, else a
# private Xvfb that goes with this run (another test may be typing on any
# other display).
display_id=$(sed -n 's/^id:\([0-9]*\),.*/\1/p' <<< "${CTEST_RESOURCE_GROUP_0_DISPLAY:-}")
if [ -n "$display_id" ] && ! DISPLAY=:$display_id xdotool getdisplaygeometry > /dev/null 2>&1; then
    # Said aloud, so a pool that loses its servers is seen.
    echo "display :$display_id from the pool does not answer; starting a private one" >&2
    display_id=
fi
if [ -n "$display_id" ]; then
    export DISPLAY=:$display_id
elif [ "${TW_TEST_DISPLAY:-}" != inherit ]; then
    start_private_display DISPLAY
    export DISPLAY
fi
# The system's python, as the unit tests take it: a version manager's shim in
# front of it costs a second or more at every start.
if [ -x /usr/bin/python3 ]; then PATH=/usr/bin:$PATH; fi
# A sanitizer build leaves the toolkit's caches to the end of the process.
export LSAN_OPTIONS=suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp

# The program ($pid) tells what it shows: with TW_TEST_WINDOW_DUMP it writes
# the picture of its shown windows on SIGUSR1; windows.py reads it.
windows="python3 $(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/windows.py"
export TW_TEST_WINDOW_DUMP=$root/windows.txt
dump=$TW_TEST_WINDOW_DUMP

# The waits poll often, so they start no process of their own: times are
# microseconds of the shell's clock ($EPOCHREALTIME, six decimals), and a
# pause reads, with a time limit, from a pipe nobody writes to.
exec {nap_fd}<> <(:)
nap() { read -r -t "$1" -u "$nap_fd" _ || true; }
# Seconds since the time $1 (an $EPOCHREALTIME), to a tenth.
since() {
    local now=${EPOCHREALTIME/[.,]/} from=${1/[.,]/}
    local tenths=$(((10#$now - 10#$from) / 100000))
    echo "$((tenths / 10)).$((tenths % 10))"
}
# True while less than $2 (whole) seconds passed since the time $1.
within() {
    local now=${EPOCHREALTIME/[.,]/} from=${1/[.,]/}
    ((10#$now - 10#$from < $2 * 1000000))
}

# The picture of what shows now. A signal before the program listens would
# end it, so the first look of each start waits for its ready mark. The
# program answers between two events: a sanitizer build on a busy machine
# may take seconds (said when it does), so the wait ends only when the
# program does, or after a minute. The picture is replaced whole, and may be
# empty: between the lock hiding every window and the unlock window showing,
# nothing of the program shows.
look() {
    local _ start=$EPOCHREALTIME ready
    for _ in $(seq 3000); do
        ready=
        read -r ready 2>/dev/null < "$dump.ready" || true
        [ "$ready" = "${pid:-}" ] && break
        kill -0 "${pid:-}" 2>/dev/null || break
        nap 0.02
    done
    rm -f "$dump"
    if ! kill -USR1 "${pid:-}" 2>/dev/null; then
        echo "no window picture: the program is not running" >&2
        return 1
    fi
    for _ in $(seq 3000); do
        if [ -e "$dump" ]; then
            within "$start" 3 || echo "(the window picture took $(since "$start") s)" >&2
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        nap 0.02
    done
    echo "no window picture after $(since "$start") s$(kill -0 "$pid" 2>/dev/null || echo ": the program ended")" >&2
    return 1
}

# Every step says what it does; a failure names the step that did not
# happen and why, then shows the window picture, the vault's records and the
# program's log. A command that fails outside a step's own checks fails the
# step too (set -E carries the trap into the functions).
current_step="start"
step() {
    current_step=$*
    echo "step: $*"
}
failing=
fail() {
    [ -z "$failing" ] || exit 1
    failing=1
    echo "FAILED at step '$current_step': $*" >&2
    tell_all
    exit 1
}
set -E
trap 'fail "line $LINENO: \"$BASH_COMMAND\" failed"' ERR
# The vault of the home now in use, read beside the program (waiting while
# it writes), and the count of its records: those marked deleted are kept
# for the sync, hidden everywhere.
vault_file() { find "$HOME/Documents" -name TarnwickDatabase.tdb 2>/dev/null | head -1; }
# The statement $1, its rows in the mode $2 (list when not given). Opened
# for writing, as the program's own reader opens it: a program ended in the
# middle of a write leaves its journal, which the next opener must roll back
# before reading (a read-only one cannot, and fails).
vault_sql() { sqlite3 -cmd '.timeout 5000' -cmd ".mode ${2:-list}" "$(vault_file)" "$1"; }
vault_count() { vault_sql 'SELECT count(*) FROM RECORDSTABLE WHERE (FLAGS & 1) = 0;'; }
picture_or_nothing() { if [ -s "$1" ]; then cat "$1" >&2; else echo "(empty: nothing of the program shows)" >&2; fi; }
tell_all() {
    local file
    if [ -e "$root/gave-up.txt" ]; then
        echo "--- the window picture when the check gave up" >&2
        picture_or_nothing "$root/gave-up.txt"
    fi
    echo "--- the window picture now" >&2
    if look 2> "$root/look-now.err"; then picture_or_nothing "$dump"; else echo "(none: $(cat "$root/look-now.err"))" >&2; fi
    echo "--- visible windows; the one holding the keyboard" >&2
    # Bounded: a program held still while it holds the display would hold
    # these too.
    timeout 10 xdotool search --onlyvisible --name . getwindowname %@ >&2 2>/dev/null || true
    timeout 10 xdotool getwindowfocus getwindowname >&2 2>/dev/null || echo "(none)" >&2
    echo "--- the vault's records (number, category, type, flags (1: deleted), date, length of the description)" >&2
    if [ -n "$(vault_file)" ]; then
        vault_sql 'SELECT DUID, CATEGORYUID, TYPEUID, FLAGS, DATESTAMP, length(VALUE1) FROM RECORDSTABLE
            ORDER BY DUID;' >&2 || true
    else
        echo "(no vault in $HOME/Documents)" >&2
    fi
    echo "--- the program's log" >&2
    file=$(find "$HOME/Documents" -name 'TarnwickVault.log' 2>/dev/null | head -1)
    if [ -n "$file" ]; then tail -n 80 "$file" >&2; else echo "(no log in $HOME/Documents)" >&2; fi
}
# True once the command after $1 (seconds) holds on a fresh picture, looked
# at 0.1 s apart; else false, with what each look saw (when it changed) in
# $looks and the last picture in $root/gave-up.txt.
holds_within() {
    local limit=$1 start=$EPOCHREALTIME seen last= count=0 picture pictured=
    shift
    looks=
    while :; do
        look 2> "$root/look.err" || { looks+="  at $(since "$start") s: $(cat "$root/look.err")"$'\n'; break; }
        "$@" 2> /dev/null && return 0
        count=$((count + 1))
        # What a look saw is read again only from a picture that changed.
        picture=
        IFS= read -r -d '' picture < "$dump" || true
        if [ "$picture" != "$pictured" ] || [ -z "$pictured" ]; then
            pictured=$picture
            seen=$($windows seen "$dump")
            [ "$1" != value_is ] || seen+="; $2 holds '$($windows value "$dump" "$2" 2>&1)'"
            [ "$seen" = "$last" ] || looks+="  at $(since "$start") s: $seen"$'\n'
            last=$seen
        fi
        within "$start" "$limit" || break
        nap 0.1
    done
    looks+="  gave up at $(since "$start") s, after $count looks"$'\n'
    cp "$dump" "$root/gave-up.txt" 2> /dev/null || rm -f "$root/gave-up.txt"
    return 1
}
# Waits (up to 30 s, as long as the slowest machine takes to show what comes
# at once on a quick one) until the command after $1 holds on a fresh
# picture; else fails, saying $1, how long it waited and what it saw.
expect() {
    local what=$1
    shift
    holds_within 30 "$@" || fail "$what"$'\n'"what the looks saw:"$'\n'"${looks%$'\n'}"
}
# Picture questions for expect: a line matching $1; a child matching $2
# inside the first window matching $1; the first value inside $1 being $2;
# no modal dialog or message box open.
showing() { $windows has "$dump" "$1"; }
showing_within() { $windows within "$dump" "$1" "$2" > /dev/null; }
value_is() { [ "$($windows value "$dump" "$1")" = "$2" ]; }
no_question() { [ -z "$($windows questions "$dump")" ]; }
# The line matching $1 (or its child matching $2, the $3-th) gets the keys:
# it is focused in the window holding the keyboard.
keyboard_in() { $windows keyboard "$dump" "$@"; }
# The control holding the keyboard holds the text $1.
typed() { $windows typed "$dump" "$1"; }
question_open() { [ -n "$($windows questions "$dump")" ]; }
# Answers the open question matching $2 with the key $1 and waits until it
# closed.
answer() {
    expect "a question matching '$2' is open" question_matches "$2"
    xdotool key "$1"
    expect "the question '$2' closed after $1" question_gone "$2"
}
question_matches() { $windows questions "$dump" | grep -q -e "$1"; }
question_gone() { ! question_matches "$1"; }

# What a click brings is waited for by looking (see, focus, expect); the
# control clicked before typing (click_to_type, with the arguments of
# `place within`) must have the keyboard first.
click() {
    [ -n "$1" ] || return 1
    # shellcheck disable=SC2046
    xdotool mousemove $1 click 1
}
click_to_type() {
    click "$(place within "$@")"
    expect "the click gives the keyboard to $2 in $1" keyboard_in "$@"
}
# Waits (a guard only) until the picture shows a line matching $1.
see() { expect "not seen: $1" showing "$1"; }
# Where to click, once it shows (a guard only): a windows.py question
# without its file, as "center PATTERN", "within PARENT CHILD [N]" or "row
# LIST N".
place() {
    local command=$1 start=$EPOCHREALTIME
    shift
    while :; do
        look
        $windows "$command" "$dump" "$@" 2>/dev/null && return 0
        within "$start" 30 || break
        nap 0.1
    done
    echo "not shown after $(since "$start") s: $*" >&2
    cat "$dump" >&2
    return 1
}

# The fixture vault's password, from the fixture's header $1.
fixture_password() {
    sed -n 's/^inline constexpr char kFixturePassword\[\] = "\(.*\)";$/\1/p' "$1"
}

# Gives the program a home of its own in $1: home, settings and run folders.
use_home_in() {
    export HOME=$1 XDG_CONFIG_HOME=$1/.config XDG_RUNTIME_DIR=$1/run
    mkdir -p "$XDG_CONFIG_HOME/tarnwick-vault"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
}

# Starts the cloud test server with an account store on a free port; it
# writes its address into the settings file $1. Sets $server (its process).
# Making its certificates and starting it take seconds on a loaded machine:
# the wait ends when it is up or has ended, after five minutes at most.
start_cloud_server() {
    local log=$root/server.out start=$EPOCHREALTIME
    : > "$log"
    bash "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/cloud-test-server" --port 0 --account-store \
        --settings "$1" > "$log" 2>&1 &
    server=$!
    while within "$start" 300; do
        grep -q '^Settings:' "$log" && return 0
        kill -0 "$server" 2>/dev/null || break
        nap 0.2
    done
    cat "$log" >&2
    fail "the cloud test server did not start in $(since "$start") s"
}

# Waits (at most about 60 s, a guard only: a sanitizer build on a busy
# machine signs in slowly) until the cloud test server's request log holds
# at least $2 requests to the endpoint file $1.
wait_for_requests() {
    local log count
    log=$(sed -n 's/^Requests are logged to \([^;]*\);.*/\1/p' "$root/server.out")
    for _ in $(seq 300); do
        count=$(grep -c "\"endpoint\": \"$1\"" "$log" 2>/dev/null || true)
        [ "${count:-0}" -ge "$2" ] && return 0
        sleep 0.2
    done
    echo "${count:-0} requests to $1, fewer than $2" >&2
    return 1
}

# Waits (at most about 60 s, or $2 tries of 0.2 s; a guard only) for a
# visible window whose name matches, and gives it the keyboard: the display
# has no window manager to do so. The display then sends every key to it,
# after the focus change, in order.
focus() {
    local id
    for _ in $(seq "${2:-300}"); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
        if [ -n "$id" ] && timeout 10 xdotool windowfocus --sync "$id" 2>/dev/null; then
            return 0
        fi
        sleep 0.2
    done
    echo "no window named '$1'" >&2
    return 1
}
# Clicks what `place` finds with the arguments after $1 until a window named
# $1 shows (a guard only). Each try takes a fresh picture: on a busy machine
# the first one may come while a pane is still being laid out, and a click
# there lands beside the button. A click that meets the window already open
# falls on its modal parent and does nothing. Three tries.
click_for() {
    local name=$1
    shift
    for _ in 1 2 3; do
        click "$(place "$@")"
        focus "$name" 100 2>/dev/null && return 0
    done
    fail "no window named '$name' after clicking: $*"
}
# Opens the application menu: its picture shows the menu before any key goes
# to it. A click that a busy machine loses is made again; three tries.
open_menu() {
    local try
    for try in 1 2 3; do
        click "$(place within '^CTopBar' 'CAppButton')"
        holds_within 5 menu_open && return 0
        echo "the application menu did not open (try $try)" >&2
    done
    fail "the application menu did not open"
}
# Moves down the open menu until its entry $1 is highlighted, each key
# waited for in the picture, and chooses it.
choose_entry() {
    local entries shown before _
    entries=$($windows entries "$dump" | grep -c '')
    for _ in $(seq "$entries"); do
        before=$($windows menu "$dump")
        [ "$before" = "$1" ] && break
        xdotool key Down
        expect "the menu's highlight moves on from '$before'" highlight_moved "$before"
    done
    shown=$($windows menu "$dump")
    [ "$shown" = "$1" ] || fail "the menu has no entry '$1' (highlighted: '$shown')"
    xdotool key Return
}
highlight_moved() { [ "$($windows menu "$dump")" != "$1" ]; }
menu_open() { $windows menu "$dump" > /dev/null; }
# Chooses the application menu's entry $2 and waits for a window named $1.
menu_for() {
    open_menu
    choose_entry "$2"
    focus "$1" 2>/dev/null || fail "no window named '$1' after choosing '$2' from the menu"
}
# Types the line $2 into the window named $1, and Return once it arrived.
type_line() {
    focus "$1"
    xdotool type --delay 10 "$2"
    expect "the window '$1' holds '$2' where it has the keyboard" typed "$2"
    xdotool key Return
}
# The progress and unlock windows have the main window's title; the main
# window is the wide one (at least its minimum width).
unlock_window() { focus "^Tarnwick Vault [0-9]"; }
main_window() {
    local id width
    for _ in $(seq 300); do
        for id in $(xdotool search --onlyvisible --name "^Tarnwick Vault [0-9]" 2>/dev/null || true); do
            # The window may be gone by now (the progress window closes).
            width=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null | sed -n 's/^WIDTH=//p' || true)
            if [ "${width:-0}" -ge 800 ] && timeout 10 xdotool windowfocus --sync "$id" 2>/dev/null; then
                return 0
            fi
        done
        sleep 0.2
    done
    echo "no main window" >&2
    return 1
}
# True once the picture shows a line matching $1 (a guard of 10 s).
shows() { holds_within 10 showing "$1"; }
# The progress window has the unlock window's title: the password is typed
# only into a password field that has the keyboard, over what it held, and
# Return comes only once all of it arrived there.
unlock_with() {
    for _ in 1 2 3; do
        unlock_window
        if holds_within 10 keyboard_in ' length=[0-9]*( |$)'; then
            xdotool key ctrl+a BackSpace
            xdotool type --delay 10 "$1"
            if shows " length=${#1} focused"; then
                xdotool key Return
                return 0
            fi
        fi
    done
    echo "no unlock window took the password" >&2
    cat "$dump" >&2
    return 1
}
# A wrong password, its message, then the right one and the main window.
unlock_wrong_then_right() {
    unlock_with "$1"
    # The message box over the unlock window, itself modal.
    expect "the wrong password's message shows" question_matches ' message='
    focus "^Tarnwick Vault$"
    xdotool key Return
    expect "the wrong password's message closed" question_gone ' message='
    unlock_with "$2"
    main_window
}
# The set-up steps after the e-mail: the master password typed twice, the
# account type and the sample records as offered, then the main window.
finish_setup() {
    focus "^Set Password$"
    xdotool type --delay 10 "$1"
    xdotool key Tab # to Confirm Password: the eye is not in the Tab chain
    xdotool type --delay 10 "$1"
    expect "both password fields hold the master password" two_typed "$1"
    xdotool key Return
    focus "^Select Account Type$"
    xdotool key Return
    focus "^Setup Complete$"
    xdotool key Return
    main_window
}
# Two password fields hold as many characters as $1.
two_typed() { [ "$(grep -Ec " length=${#1}( |$)" "$dump")" -ge 2 ]; }
