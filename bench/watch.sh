# Shared by the benchmark scripts: the program timed from outside, as a user sees it, through the
# X server by vostrelin_pixel_watch (bench/pixel_watch.cpp), which reads a few pixels or the
# window list every millisecond. Source it with $watch naming the watcher, then:
#   watch_startup RUNS -- COMMAND...  the median time from the spawn to both windows, in ms
#   watch_rows FIND LABEL -- PROGRAM...   the program started, keyed "7", "1", clicked on
#       "行先SET" and its glide to frame 71 timed on the screen, then once more stopped for 5 s
#       3 s into the glide; table rows (bench/measure.sh). FIND names the program's process,
#       given the started one's pid; $watch_server_pid, if set, has its CPU counted too.
# Both window systems place the client areas where the designs say, so the same screen
# positions serve both: the film window's column x=200 from row 205 shows frame 71 when its top
# 48 rows are the picture box's grey past the film's end and the next row the frame's white.

watch_frame0="200,205=FFFFFF"
watch_frame71="200,205-252=D4D0C8 200,253=FFFFFF"

# The two windows' titles, the program's and the bare programs' alike.
watch_titles=(Vostrelin 操作盤)

# Median of the numbers given.
watch_median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# RUNS -- COMMAND...: the median time from the spawn until both windows are viewable, in ms;
# each run is ended once its windows stand.
watch_startup() {
    local runs=$1 times=() out
    shift 2
    for _ in $(seq 1 "$runs"); do
        out=$("$watch" --timeout 60 mapped "${watch_titles[@]}" -- "$@") || return 1
        times+=("${out#ms }")
    done
    watch_median "${times[@]}"
}

watch_ready() {
    timeout 60 xdotool search --sync --onlyvisible --name '^操作盤$' >/dev/null || { echo "no panel" >&2; return 1; }
    "$watch" --timeout 60 wait "$watch_frame0" || return 1
    xdotool mousemove 731 295 click 1 mousemove 731 231 click 1
}

# CPU seconds used so far by the processes given (utime and stime of /proc/PID/stat).
watch_cpu() {
    local pid total=0 ticks
    for pid in "$@"; do
        ticks=$(sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }')
        total=$((total + ticks))
    done
    awk -v t="$total" -v hz="$(getconf CLK_TCK)" 'BEGIN { print t / hz }'
}

# [--stop PID] PID [SERVER_PID]: prints "ms M [stopped_ms S] cpu C [server_cpu S]", the CPU of
# the program's process and of Wine's server over the glide, in cores.
watch_clicked() {
    local stop=() before server_before after server_after start end out
    if [ "$1" = --stop ]; then stop=(--stop "$2"); shift 2; fi
    before=$(watch_cpu "$1")
    server_before=$(watch_cpu ${2:-})
    start=$EPOCHREALTIME
    out=$("$watch" --timeout 60 "${stop[@]}" clicked 763,355 $watch_frame71 -- xdotool mousemove 763 355 click 1) || return 1
    end=$EPOCHREALTIME
    after=$(watch_cpu "$1")
    server_after=$(watch_cpu ${2:-})
    awk -v out="$out" -v a="$before" -v b="$after" -v sa="$server_before" -v sb="$server_after" -v server="${2:-}" \
        -v s="$start" -v e="$end" 'BEGIN { printf "%s cpu %.4f", out, (b - a) / (e - s)
            if (server != "") printf " server_cpu %.4f", (sb - sa) / (e - s)
            printf "\n" }'
}

watch_rows() {
    local find=$1 label=$2 mode job pid
    shift 3
    for mode in quiet stopped; do
        echo "the program, clicked and watched ($mode)..." >&2
        "$@" >/dev/null 2>&1 &
        job=$!
        if watch_ready && pid=$("$find" "$job") && [ -n "$pid" ]; then
            if [ $mode = quiet ]; then
                watch_clicked "$pid" ${watch_server_pid:-} | measure_watched_row "$label"
            else
                watch_clicked --stop "$pid" "$pid" ${watch_server_pid:-} | measure_watched_stop_row "$label"
            fi
        else
            printf 'glide from outside%s, %s\tthe program never got ready\t\t\tNOT met\n' "$label" "$mode"
        fi
        kill "$job" 2>/dev/null || true
        wait "$job" 2>/dev/null || true
    done
}
