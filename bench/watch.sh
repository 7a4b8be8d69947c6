# Shared by the benchmark scripts: times the 71-frame glide of a program already starting on
# $DISPLAY from outside, as a user sees it. Source it, then: watch_glide NAME.
# "7", "1", "行先SET" are clicked with xdotool, then screenshots are taken until the film window
# shows frame 71 (its top 48 rows the picture box's grey, the next row white). Screenshots every
# few tens of milliseconds bound its precision. Both window systems place the client areas where
# the designs say, so the same screen positions serve both.

watch_column() { import -silent -window root -depth 8 -crop 1x50+200+205 +repage txt:- 2>/dev/null | grep -c '#D4D0C8' || true; }
watch_frame0() { [ "$(import -silent -window root -depth 8 -crop 1x1+200+205 +repage txt:- 2>/dev/null | grep -c '#FFFFFF')" = 1 ]; }

watch_glide() {
    local name=$1 start end ms
    for _ in $(seq 1 400); do xdotool search --onlyvisible --name '^操作盤$' >/dev/null 2>&1 && break; sleep 0.05; done
    # Frame 0 drawn: the program is ready for clicks.
    for _ in $(seq 1 400); do watch_frame0 && break; sleep 0.05; done
    xdotool mousemove 731 295 click 1 mousemove 731 231 click 1
    xdotool mousemove 763 355
    start=$(date +%s%N)
    xdotool click 1
    # Each screenshot holds the X server for a moment, and with it the program's drawing and
    # its ticks: none is taken until shortly before the ideal end.
    sleep 9.5
    until [ "$(watch_column)" = 48 ]; do
        [ $(( ($(date +%s%N) - start) / 1000000 )) -lt 60000 ] || { echo "frame 71 never came" >&2; return 1; }
    done
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    awk -v ms="$ms" -v name="$name" 'BEGIN { printf "%s, clicked: frame 0 to frame 71 on the screen in %d ms (%+.2f %% of 9959 ms, target within 1 %%)\n", name, ms, (ms / 9959 - 1) * 100 }'
}
