#!/usr/bin/env bash
# End-to-end test of the real window: screenshot-and-exit runs under a virtual X server, checked with
# png_probe, for every mode and theme and every built-in preset, at interface scale 2, plus the ways a run
# can fail.
#
# Usage: run_e2e.sh <path/to/zorvane> <path/to/png_probe>
# The script starts one Xvfb server (through xvfb-run) and runs everything inside it.
set -u

if [[ $# -ne 2 ]]; then
    echo "usage: $0 <zorvane> <png_probe>" >&2
    exit 2
fi
ZV=$(realpath "$1")
PROBE=$(realpath "$2")

if [[ -z "${ZV_E2E_INNER:-}" ]]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run not found" >&2; exit 2; }
    # -noreset keeps the server's resources (Xft.dpi, set below) when the last client leaves.
    exec env ZV_E2E_INNER=1 xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" bash "$0" "$ZV" "$PROBE"
fi

# Software rendering: the same pixels on every machine, no GPU needed.
export LIBGL_ALWAYS_SOFTWARE=1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 2

passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
    echo "FAIL: $*"
    failed=$((failed + 1))
}

# Per-theme colours (R G B): the top-bar fill, and the bottom colour of the canvas gradient.
declare -A BAR=([dark]="12 16 26" [blueprint]="10 23 43" [light]="242 246 252")
declare -A CANVAS_BOTTOM=([dark]="6 9 17" [blueprint]="6 15 31" [light]="233 239 248")

# near "R G B" "R G B": each channel within 2.
near() {
    local -a a=($1) b=($2)
    local k d
    for k in 0 1 2; do
        d=$((a[k] - b[k]))
        ((d < -2 || d > 2)) && return 1
    done
    return 0
}

# Runs the studio in screenshot-and-exit mode; sets RC and ERR. Arguments: output path, then options.
run_shot() {
    local out=$1
    shift
    ERR=$(timeout 60 "$ZV" "$@" -s "$out" 2>&1 >/dev/null)
    RC=$?
}

# Checks a 1400 x 860 8-bit RGBA file and the top-bar fill of theme $2. Prints nothing on success.
check_shot() {
    local file=$1 theme=$2 label=$3
    local header
    header=$("$PROBE" "$file" 2>&1 | head -n 1)
    if [[ "$header" != "1400 860 8 6" ]]; then
        fail "$label: expected a 1400x860 8-bit RGBA PNG, got '$header'"
        return 1
    fi
    # Inside the bar, clear of the logo, title, mode buttons and action buttons.
    local x y r g b a
    while read -r x y r g b a; do
        near "$r $g $b" "${BAR[$theme]}" || { fail "$label: top bar ($x,$y) is ($r,$g,$b), want (${BAR[$theme]})"; return 1; }
        [[ $a == 255 ]] || { fail "$label: top bar ($x,$y) alpha $a"; return 1; }
    done < <("$PROBE" "$file" 6 22 42 10 760 22 760 4 | tail -n +2)
    # The logo texture (28 x 28 at the start of the bar) shows its navy tile whatever the theme.
    read -r x y r g b a < <("$PROBE" "$file" 20 16 | tail -n +2)
    if ((b - r < 25 || b > 110)); then
        fail "$label: logo pixel ($x,$y) is ($r,$g,$b), not the navy tile"
        return 1
    fi
    return 0
}

# Canvas gradient near the bottom edge: most pixels of a short row in the bottom-right corner show the
# gradient's bottom colour (a stray grid line or guide may cross a few of them).
check_canvas() {
    local file=$1 theme=$2 label=$3
    local coords=() x matches=0 total=0
    for ((x = 1290; x <= 1395; x += 7)); do coords+=("$x" 829); done
    local px py r g b a
    while read -r px py r g b a; do
        total=$((total + 1))
        near "$r $g $b" "${CANVAS_BOTTOM[$theme]}" && matches=$((matches + 1))
    done < <("$PROBE" "$file" "${coords[@]}" | tail -n +2)
    if ((total == 0 || matches * 2 < total)); then
        fail "$label: canvas bottom matches (${CANVAS_BOTTOM[$theme]}) at $matches of $total pixels"
        return 1
    fi
    return 0
}

# 1. Every mode in every theme.
for mode in 2d 3d 4d; do
    for theme in dark blueprint light; do
        label="-m $mode -t $theme"
        file="mode_${mode}_${theme}.png"
        run_shot "$file" -m "$mode" -t "$theme"
        if [[ $RC -ne 0 ]]; then
            fail "$label: exit status $RC: $ERR"
            continue
        fi
        check_shot "$file" "$theme" "$label" && check_canvas "$file" "$theme" "$label" && pass
    done
done

# 2. Every built-in preset, by the ids the program lists.
mapfile -t IDS < <("$ZV" --list-presets | awk '/^  [^ ]/ {print $1}')
if [[ ${#IDS[@]} -ne 39 ]]; then
    fail "--list-presets listed ${#IDS[@]} ids, want 39"
fi
for id in "${IDS[@]}"; do
    file="preset_${id}.png"
    run_shot "$file" --preset "$id"
    if [[ $RC -ne 0 ]]; then
        fail "--preset $id: exit status $RC: $ERR"
        continue
    fi
    check_shot "$file" dark "--preset $id" && pass
done
# Each preset draws a model of its own: no two canvases are the same, compared below the caption card and
# above the legend and bottom bar (captions alone must not make two images differ).
distinct=$(for f in preset_*.png; do "$PROBE" "$f" --region 345 110 1395 775 | tail -n 1; done | sort -u | wc -l)
if [[ $distinct -eq ${#IDS[@]} ]]; then pass; else fail "only $distinct distinct images for ${#IDS[@]} presets"; fi

# 3. An unsupported screenshot format: no file, status 1, the failure on standard error.
run_shot out.jpg -m 2d
if [[ $RC -ne 1 ]]; then
    fail "-s out.jpg: exit status $RC, want 1"
elif [[ -e out.jpg ]]; then
    fail "-s out.jpg wrote a file"
elif [[ "$ERR" != *"Error: PNG save failed: "* ]]; then
    fail "-s out.jpg: standard error was '$ERR'"
else
    pass
fi

# 4. No display at all: status 1 and the shell's description after "Error: ".
ERR=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$ZV" 2>&1 >/dev/null)
RC=$?
if [[ $RC -ne 1 ]]; then
    fail "no display: exit status $RC, want 1"
elif [[ "$ERR" != "Error: "?* ]]; then
    fail "no display: standard error was '$ERR'"
else
    pass
fi

# 5. A document named on the command line: its mode, theme and rows show; -t overrides its theme; a refused
# document ends the run before any window with "Error: <path>: <reason>" and status 1.
cat > study.zorv <<'DOC'
{"format": "zorvane-document", "version": 1, "mode": "3d", "theme": "light",
 "space3d": {"equations": [{"text": "z = 3*sin(x)*cos(y)", "color": "#38bdf8"},
                           {"text": "x^2 + y^2 + z^2 = 4", "color": "#e879f9"}]}}
DOC
run_shot doc.png study.zorv
if [[ $RC -ne 0 ]]; then
    fail "study.zorv: exit status $RC: $ERR"
else
    run_shot plain3d.png -m 3d -t light
    if check_shot doc.png light "study.zorv" && check_canvas doc.png light "study.zorv"; then
        # The document's rows replace the model's, so the canvas differs from a plain 3D start.
        if cmp -s doc.png plain3d.png; then fail "study.zorv looks like a plain 3D start"; else pass; fi
    fi
fi
run_shot doc_dark.png -t dark study.zorv
[[ $RC -eq 0 ]] && check_shot doc_dark.png dark "-t dark study.zorv" && pass
printf '{"format": "zorvane-document", "version": 9}' > newer.zorv
ERR=$(timeout 30 "$ZV" newer.zorv -s newer.png 2>&1 >/dev/null)
RC=$?
if [[ $RC -ne 1 || -e newer.png || "$ERR" != "Error: newer.zorv: version: written by a newer zorvane"* ]]; then
    fail "newer.zorv: status $RC, standard error '$ERR'"
else
    pass
fi
ERR=$(env -u DISPLAY timeout 30 "$ZV" missing.zorv 2>&1 >/dev/null)
RC=$?
if [[ $RC -ne 1 || "$ERR" != "Error: missing.zorv: "?* ]]; then
    fail "missing.zorv: status $RC, standard error '$ERR'"
else
    pass
fi

# 6. Exports need no display, and an SVG (rsvg-convert) and a PDF (pdftoppm) of the canvas render close to the
# canvas on screen:
# the same model's screenshot, cropped to the canvas (x 340, y 44, 1060 x 790), differs little on average.
if command -v rsvg-convert >/dev/null; then
    for id in wave-packet gyroid clifford-torus; do
        run_shot "screen_$id.png" --preset "$id"
        ERR=$(env -u DISPLAY timeout 60 "$ZV" --preset "$id" --export "$id.svg" --size 1060x790 2>&1)
        RC=$?
        if [[ $RC -ne 0 ]] || ! rsvg-convert "$id.svg" -o "${id}_svg.png"; then
            fail "--export $id.svg: status $RC: $ERR"
            continue
        fi
        diff=$("$PROBE" "screen_$id.png" --mean-diff "${id}_svg.png" 340 44)
        if awk -v d="$diff" 'BEGIN { exit !(d < 4.0) }'; then pass; else fail "$id: SVG differs from the canvas by $diff on average"; fi
        # The PDF page is the picture at 96 pixels per inch, so rendered at 96 it has the canvas's pixels.
        command -v pdftoppm >/dev/null || continue
        ERR=$(env -u DISPLAY timeout 60 "$ZV" --preset "$id" --export "$id.pdf" --size 1060x790 2>&1)
        RC=$?
        if [[ $RC -ne 0 ]] || ! pdftoppm -r 96 -png -singlefile "$id.pdf" "${id}_pdf"; then
            fail "--export $id.pdf: status $RC: $ERR"
            continue
        fi
        diff=$("$PROBE" "screen_$id.png" --mean-diff "${id}_pdf.png" 340 44)
        if awk -v d="$diff" 'BEGIN { exit !(d < 4.0) }'; then pass; else fail "$id: PDF differs from the canvas by $diff on average"; fi
    done
fi

# 7. Interface scale: --scale 2 (or ZORVANE_SCALE=2) doubles the frame to 2800 x 1720 pixels with the same
# layout, so the scale-1 probe points land at twice their coordinates; a bad factor is a usage error.
check_scaled_shot() {
    local file=$1 label=$2
    local header x y r g b a
    header=$("$PROBE" "$file" 2>&1 | head -n 1)
    [[ "$header" == "2800 1720 8 6" ]] || { fail "$label: expected a 2800x1720 8-bit RGBA PNG, got '$header'"; return 1; }
    while read -r x y r g b a; do
        near "$r $g $b" "${BAR[dark]}" || { fail "$label: top bar ($x,$y) is ($r,$g,$b), want (${BAR[dark]})"; return 1; }
    done < <("$PROBE" "$file" 12 44 84 20 1520 44 1520 8 | tail -n +2)
    read -r x y r g b a < <("$PROBE" "$file" 40 32 | tail -n +2)
    ((b - r >= 25 && b <= 110)) || { fail "$label: logo pixel ($x,$y) is ($r,$g,$b), not the navy tile"; return 1; }
    local coords=() matches=0 total=0
    for ((x = 2580; x <= 2790; x += 14)); do coords+=("$x" 1658); done
    while read -r x y r g b a; do
        total=$((total + 1))
        near "$r $g $b" "${CANVAS_BOTTOM[dark]}" && matches=$((matches + 1))
    done < <("$PROBE" "$file" "${coords[@]}" | tail -n +2)
    ((total > 0 && matches * 2 >= total)) || { fail "$label: canvas bottom matches at $matches of $total pixels"; return 1; }
    return 0
}
run_shot scale2.png --scale 2
if [[ $RC -ne 0 ]]; then fail "--scale 2: exit status $RC: $ERR"; else check_scaled_shot scale2.png "--scale 2" && pass; fi
ERR=$(ZORVANE_SCALE=2 timeout 60 "$ZV" -s env2.png 2>&1 >/dev/null)
RC=$?
if [[ $RC -ne 0 ]]; then fail "ZORVANE_SCALE=2: exit status $RC: $ERR"; else check_scaled_shot env2.png "ZORVANE_SCALE=2" && pass; fi
run_shot scale1.png --scale 1 -m 2d
[[ $RC -eq 0 ]] && check_shot scale1.png dark "--scale 1" && pass
ERR=$(timeout 30 "$ZV" --scale 9 -s bad.png 2>&1 >/dev/null)
RC=$?
if [[ $RC -ne 2 || -e bad.png || "$ERR" != "error: invalid scale '9' (expected a number from 0.5 to 4)" ]]; then
    fail "--scale 9: status $RC, standard error '$ERR'"
else
    pass
fi

# 8. Nothing is written next to the program, even when it runs from its own folder: a copy run there, with
# a home of its own, leaves that folder as it was (the screenshot goes where -s says).
mkdir -p alone/bin alone/home
cp "$ZV" alone/bin/zorvane
ERR=$(cd alone/bin && HOME="$WORK/alone/home" XDG_STATE_HOME= XDG_CONFIG_HOME= timeout 60 ./zorvane -m 2d -s "$WORK/alone/shot.png" 2>&1 >/dev/null)
RC=$?
left=$(ls -A alone/bin | tr '\n' ' ')
if [[ $RC -ne 0 || ! -s alone/shot.png || "$left" != "zorvane " ]]; then
    fail "run from the program's folder: status $RC, folder holds '$left', standard error '$ERR'"
else
    pass
fi

# 9. Recovery while idle: a studio whose work is modified from the start (a document and another model)
# gets no input at all; killed after 25 s, it has left its recovery file, and the next start offers it.
mkdir -p idle/state
printf '%s\n' '{"format": "zorvane-document", "version": 1, "mode": "2d", "plane2d": {"equations": [{"text": "y = 42"}]}}' >idle/doc.zorv
XDG_STATE_HOME="$WORK/idle/state" "$ZV" idle/doc.zorv --preset "${IDS[0]}" >/dev/null 2>&1 &
idle_pid=$!
sleep 25
kill -9 "$idle_pid" 2>/dev/null
wait "$idle_pid" 2>/dev/null
recovered=$(ls idle/state/zorvane/recovery/recovery-"$idle_pid".zorv 2>/dev/null)
if [[ -z "$recovered" ]] || ! grep -q "doc.zorv" "$recovered"; then
    fail "idle recovery: no recovery file naming the document after 25 s idle and kill -9 ($(ls -A idle/state/zorvane/recovery 2>&1))"
else
    pass
fi

# 8. The monitor's content scale, which GLFW takes from Xft.dpi on X11: 192 dpi is scale 2, --scale and
# ZORVANE_SCALE override it, and an absurd 1000 dpi is held at the largest scale, 4. Runs last: the
# resource stays on the server until removed.
if ! command -v xrdb >/dev/null; then
    fail "xrdb not found (package x11-xserver-utils)"
else
    echo "Xft.dpi: 192" | xrdb -nocpp -merge
    run_shot dpi.png -m 3d
    header=$("$PROBE" dpi.png 2>&1 | head -n 1)
    if [[ $RC -ne 0 || $header != "2800 1720 8 6" ]]; then fail "Xft.dpi 192: status $RC, image '$header'"; else pass; fi
    run_shot dpi_s1.png -m 3d --scale 1
    [[ $RC -eq 0 ]] && check_shot dpi_s1.png dark "Xft.dpi 192 --scale 1" && pass
    ERR=$(ZORVANE_SCALE=1.5 timeout 60 "$ZV" -m 3d -s dpi_env.png 2>&1 >/dev/null)
    header=$("$PROBE" dpi_env.png 2>&1 | head -n 1)
    if [[ $header != "2100 1290 8 6" ]]; then fail "Xft.dpi 192, ZORVANE_SCALE=1.5: image '$header' $ERR"; else pass; fi
    echo "Xft.dpi: 1000" | xrdb -nocpp -merge
    run_shot dpi_max.png -m 2d
    header=$("$PROBE" dpi_max.png 2>&1 | head -n 1)
    if [[ $header != "5600 3440 8 6" ]]; then fail "Xft.dpi 1000: image '$header' $ERR"; else pass; fi
    xrdb -remove
fi

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
