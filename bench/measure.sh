# Shared by bench/run.sh and bench/win32/run.sh: busy loops, the 5 s stop of a glide child, and
# the results table, read from the glide children's report lines (bench/glide_log.hpp):
#   glide N to F ticks T ms M cpu C [server_cpu S] backlog B largest_pass P after_stop A
#         longest_gap_ms G worst_late_ms W arrived 0|1

measure_ideal_ms=9959
measure_busy=()

# COUNT SECONDS: busy loops on every core, each bounded in time by timeout(1) even if this
# script dies without its trap; measure_busy_stop ends them sooner.
measure_busy_start() {
    for _ in $(seq 1 "$1"); do
        timeout "$2" sh -c 'while :; do :; done' &
        measure_busy+=($!)
    done
}
measure_busy_stop() {
    [ ${#measure_busy[@]} -eq 0 ] && return 0
    kill "${measure_busy[@]}" 2>/dev/null || true
    wait "${measure_busy[@]}" 2>/dev/null || true
    measure_busy=()
}

# OUT FIND -- CHILD...: runs a one-glide child, its report in OUT, and stops the process that
# FIND names (given the child's pid) for 5 s, 3 s after the child says it is gliding.
measure_stopped_glide() {
    local out=$1 find=$2 job pid
    shift 3
    "$@" >"$out" 2>/dev/null &
    job=$!
    for _ in $(seq 1 1200); do
        grep -q '^gliding 0' "$out" && break
        kill -0 "$job" 2>/dev/null || break
        sleep 0.05
    done
    grep -q '^gliding 0' "$out" || { echo "the glide never started" >&2; wait "$job"; return 1; }
    sleep 3
    pid=$("$find" "$job")
    kill -STOP "$pid"
    sleep 5
    kill -CONT "$pid"
    wait "$job"
}

measure_rows=""
measure_met=0
measure_missed=0

# COMMAND...: runs a row maker in this shell (so that its busy loops are this shell's to end)
# and keeps the rows it prints, "MEASURE<TAB>PROGRAM<TAB>BARE<TAB>TARGET<TAB>VERDICT", until
# measure_table. Empty cells stay in place, which read's whitespace splitting would not keep.
measure_add() {
    local rows
    rows=$(mktemp)
    "$@" >"$rows" || true
    measure_rows+=$(awk -F'\t' '{ printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5 }' "$rows")$'\n'
    measure_met=$((measure_met + $(awk -F'\t' '$5 == "met"' "$rows" | wc -l)))
    measure_missed=$((measure_missed + $(awk -F'\t' '$5 == "NOT met"' "$rows" | wc -l)))
    rm -f "$rows"
}

measure_table() {
    printf '| measure | program | bare program | target | met |\n|---|---|---|---|---|\n%s' "$measure_rows"
    printf '\ntargets met: %d; NOT met: %d\n' "$measure_met" "$measure_missed"
}

# The awk functions the row makers share.
measure_awk='
function sorted(a, n, b,   i, j, t) { for (i = 1; i <= n; i++) b[i] = a[i]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && b[j - 1] > b[j]; j--) { t = b[j]; b[j] = b[j - 1]; b[j - 1] = t } }
function median(a, n,   b) { sorted(a, n, b); return n % 2 ? b[(n + 1) / 2] : (b[n / 2] + b[n / 2 + 1]) / 2 }
function least(a, n,   b) { sorted(a, n, b); return b[1] }
function most(a, n,   b) { sorted(a, n, b); return b[n] }
function verdict(ok) { return ok ? "met" : "NOT met" }
function abs(x) { return x < 0 ? -x : x }
# The name and value pairs of a glide line, into v.
# Lines from Windows programs end in CR LF.
function read_glide(v,   i) { sub(/\r$/, ""); split("", v); for (i = 3; i < NF; i += 2) v[$i] = $(i + 1) }
'

# WHAT LENGTH_PCT CPU_TARGET < glide lines: rows for the glides' length, CPU, ticks and passes.
measure_glide_rows() {
    awk -v what="$1" -v within="$2" -v cpu_target="$3" -v ideal="$measure_ideal_ms" "$measure_awk"'
        $1 == "glide" { read_glide(v); n++
            dev[n] = (v["ms"] / ideal - 1) * 100; own[n] = v["cpu"]
            server[n] = ("server_cpu" in v) ? v["server_cpu"] : 0; cpu[n] = own[n] + server[n]
            has_server = has_server || ("server_cpu" in v)
            if (v["ticks"] != ideal || !v["arrived"]) bad++
            pass[n] = v["largest_pass"]; backlog[n] = v["backlog"]; late[n] = v["worst_late_ms"] }
        END {
            if (!n) { printf "glides %s\tnone reported\t\t\tNOT met\n", what; exit }
            worst = abs(least(dev, n)) > abs(most(dev, n)) ? abs(least(dev, n)) : abs(most(dev, n))
            printf "glide length %s, in-process: min / median / max of %d against %d ms\t%+.3f / %+.3f / %+.3f %%\t\twithin %s %%\t%s\n",
                what, n, ideal, least(dev, n), median(dev, n), most(dev, n), within, verdict(worst <= within)
            printf "CPU during a glide %s%s: min / median / max\t%.3f / %.3f / %.3f of a core%s\t\t%s\t%s\n",
                what, has_server ? " (program + Wine server)" : "", least(cpu, n), median(cpu, n), most(cpu, n),
                has_server ? sprintf(" (median %.3f + %.3f)", median(own, n), median(server, n)) : "",
                cpu_target == "" ? "" : "median under " cpu_target, cpu_target == "" ? "" : verdict(median(cpu, n) <= cpu_target)
            printf "ticks and arrival %s\t%d glides, %s\t\t%d ticks, at the keyed frame\t%s\n",
                what, n, bad ? bad " wrong" : "each " ideal " ticks, at its frame", ideal, verdict(!bad)
            printf "ticks in one pass, most / in backlogs / worst lateness %s (median of the glides)\t%d / %d of %d / %.1f ms\t\t\t\n",
                what, median(pass, n), median(backlog, n), ideal, median(late, n)
        }'
}

# < one glide line stopped for 5 s: rows for the pass after the stop and the arrival.
measure_stop_rows() {
    awk -v ideal="$measure_ideal_ms" "$measure_awk"'
        $1 == "glide" { read_glide(v); seen = 1 }
        END {
            if (!seen) { printf "5 s stop, in-process\tno report\t\t\tNOT met\n"; exit }
            printf "5 s stop 3 s into a 0 to 71 glide, in-process: ticks in the first pass after it\t%d (largest pass %d)\t\t1: nothing replayed past kMostBehind\t%s\n",
                v["after_stop"], v["largest_pass"], verdict(v["after_stop"] == 1)
            rest = v["ms"] - v["longest_gap_ms"]
            printf "5 s stop, in-process: arrival\t%s after %d ticks, %.0f ms = stop %.0f + %.0f (%+.2f %%)\t\tframe 71, all %d ticks\t%s\n",
                v["arrived"] ? "frame 71" : "NOT at frame 71", v["ticks"], v["ms"], v["longest_gap_ms"], rest,
                (rest / ideal - 1) * 100, ideal, verdict(v["arrived"] && v["ticks"] == ideal)
        }'
}

# [LABEL] < "ms M cpu C": the row of a glide watched from outside.
measure_watched_row() {
    awk -v label="${1:-}" -v ideal="$measure_ideal_ms" "$measure_awk"'
        { for (i = 1; i < NF; i += 2) v[$i] = $(i + 1) }
        END {
            cpu = ("server_cpu" in v) ? sprintf("%.3f + %.3f Wine server", v["cpu"], v["server_cpu"]) : sprintf("%.3f", v["cpu"])
            printf "glide length from outside%s, 1 ms pixel watcher, quiet: click to frame 71 on the screen\t%.0f ms (%+.2f %%), CPU %s of a core\t\twithin 0.2 %%\t%s\n",
                label, v["ms"], (v["ms"] / ideal - 1) * 100, cpu, verdict(v["ms"] > 0 && abs(v["ms"] / ideal - 1) * 100 <= 0.2)
        }'
}

# [LABEL] < "ms M stopped_ms S cpu C": the row of a stopped glide watched from outside.
measure_watched_stop_row() {
    awk -v label="${1:-}" -v ideal="$measure_ideal_ms" "$measure_awk"'
        { for (i = 1; i < NF; i += 2) v[$i] = $(i + 1) }
        END {
            rest = v["ms"] - v["stopped_ms"]
            printf "5 s stop 3 s into the glide, from outside%s: click to frame 71 on the screen\t%.0f ms = stop %.0f + %.0f (%+.2f %%)\t\tframe 71, the stop added and no more: within 1 %%\t%s\n",
                label, v["ms"], v["stopped_ms"], rest, (rest / ideal - 1) * 100, verdict(v["ms"] > 0 && abs(rest / ideal - 1) * 100 <= 1)
        }'
}

# PROGRAM_MS BARE_MS FACTOR RUNS [LABEL]: the start-up row.
measure_startup_row() {
    awk -v p="$1" -v b="$2" -v f="$3" -v runs="$4" -v label="${5:-}" "$measure_awk"'BEGIN {
        printf "exec to both windows mapped%s (median of %d)\t%.0f ms (%.2fx bare)\t%.0f ms\tunder %sx bare\t%s\n",
            label, runs, p, p / b, b, f, verdict(p / b <= f) }'
}

# CPU_TARGET FIND -- CHILD...: the in-process rows: CHILD N glides N times quiet, twice under 16
# busy loops, once stopped for 5 s (FIND names the process to stop, given the child's pid).
measure_in_process_rows() {
    local cpu_target=$1 find=$2 out
    shift 3
    out=$(mktemp -d "${TMPDIR:-/tmp}/vostrelin-glides.XXXXXX")
    echo "4 glides in-process, quiet..." >&2
    "$@" 4 >"$out/quiet" 2>/dev/null || true
    measure_glide_rows quiet 0.05 "$cpu_target" <"$out/quiet"
    awk '{ sub(/\r$/, "") }
         $1 == "late" { printf "tick lateness, quiet: median / 99th percentile / worst\t%d / %d / %d us\t\t\t\n", $3, $5, $7 }
         $1 == "rest" { cpu = $3 + ($4 == "server_cpu" ? $5 : 0)
                        printf "CPU at rest, 2 s after the glides%s\t%.4f of a core\t\tnext to none\t\n", $4 == "server_cpu" ? " (program + Wine server)" : "", cpu }
         $1 == "peak_mib" { printf "peak memory\t%.1f MiB\t\t\t\n", $2 }' "$out/quiet"

    echo "2 glides in-process under 16 busy loops..." >&2
    measure_busy_start 16 90
    "$@" 2 >"$out/busy" 2>/dev/null || true
    measure_busy_stop
    measure_glide_rows "under 16 busy loops" 0.5 "" <"$out/busy"

    echo "a glide in-process stopped for 5 s..." >&2
    measure_stopped_glide "$out/stopped" "$find" -- "$@" 1 || true
    measure_stop_rows <"$out/stopped"
    rm -rf "$out"
}
