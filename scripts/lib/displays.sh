# A pool of X displays for the tests, handed out by ctest one to a test
# (resource "display"): window tests steal each other's focus, so no two share
# one, yet they run side by side. Sourced.
#   start_displays COUNT SPEC_FILE   starts COUNT Xvfb servers, writes the
#                                    resource spec for ctest and exports
#                                    DISPLAY as the first of them; their
#                                    numbers are in display_numbers
#   stop_displays                    ends them (also done at exit)
display_pids=()
display_numbers=()

start_displays() {
    local count=$1 spec=$2 numbers=() i file
    local dir
    dir=$(mktemp -d)
    for ((i = 0; i < count; i++)); do
        file=$dir/$i
        # -displayfd picks a free display and writes its number once it serves;
        # -noreset keeps it serving between tests (each test is its only
        # client, and a server resets when its last client leaves).
        Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$file" > /dev/null 2>&1 &
        display_pids+=($!)
    done
    for ((i = 0; i < count; i++)); do
        file=$dir/$i
        for _ in $(seq 300); do
            grep -q . "$file" 2>/dev/null && break
            sleep 0.1
        done
        numbers+=("$(head -1 "$file")")
        if [ -z "${numbers[-1]}" ]; then
            echo "Xvfb did not start" >&2
            rm -rf "$dir"
            return 1
        fi
    done
    rm -rf "$dir"
    {
        printf '{"version": {"major": 1, "minor": 0}, "local": [{"display": ['
        for ((i = 0; i < count; i++)); do
            [ "$i" -eq 0 ] || printf ', '
            printf '{"id": "%s", "slots": 1}' "${numbers[$i]}"
        done
        printf ']}]}\n'
    } > "$spec"
    display_numbers=("${numbers[@]}")
    export DISPLAY=:${numbers[0]}
    trap stop_displays EXIT
}

stop_displays() {
    local p
    for p in "${display_pids[@]}"; do
        kill "$p" 2> /dev/null || true
    done
    for p in "${display_pids[@]}"; do
        wait "$p" 2> /dev/null || true
    done
    display_pids=()
}
