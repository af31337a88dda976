#!/usr/bin/env bash
# Checks of the installed tree and the Debian package, one aspect per call (so each is its own test):
#
#   check_install.sh stage      BUILD STAGE          install BUILD into STAGE with prefix /usr
#   check_install.sh WHAT       BUILD STAGE [PROBE LOGO]  check one aspect of STAGE (see the cases below)
#   check_install.sh deb        BUILD OUT            build the .deb into OUT and check its control data
#
# Each validator's own output is shown. Status 77 means the validator is not installed (the test is
# reported as skipped), 1 a failed check.
set -uo pipefail

what=$1 build=$2 stage=$3 probe=${4:-} logo=${5:-}
usr=$stage/usr
share=$usr/share
bin=$usr/bin/zorvane
failed=0

fail() {
    echo "FAIL: $*" >&2
    failed=1
}
need() {
    command -v "$1" >/dev/null 2>&1 && return 0
    echo "SKIP: $1 is not installed (package $2)"
    exit 77
}
# The options the program's own help lists, one per line.
help_options() { "$bin" --help | grep -oE '(^|[ ,])--?[a-zA-Z][a-zA-Z0-9-]*' | tr -d ' ,' | sort -u; }

FILES=(
    usr/bin/zorvane
    usr/share/applications/zorvane.desktop
    usr/share/metainfo/io.github.zorvane.zorvane.metainfo.xml
    usr/share/mime/packages/zorvane.xml
    usr/share/man/man1/zorvane.1.gz
    usr/share/bash-completion/completions/zorvane
    usr/share/icons/hicolor/scalable/apps/zorvane.svg
)
ICON_SIZES=(16 22 24 32 48 64 128 256 512)
for size in "${ICON_SIZES[@]}"; do FILES+=("usr/share/icons/hicolor/${size}x${size}/apps/zorvane.png"); done

case $what in
stage)
    rm -rf "$stage"
    DESTDIR=$stage cmake --install "$build" --prefix /usr || exit 1
    ;;

files)
    # Exactly the expected files, nothing else: a stray install rule shows up here and in the package.
    expected=$(printf '%s\n' "${FILES[@]}" | sort)
    actual=$(cd "$stage" && find . -type f -printf '%P\n' | sort)
    if [[ $expected != "$actual" ]]; then
        fail "installed files differ from the expected list"
        diff <(echo "$expected") <(echo "$actual")
    fi
    [[ -x $bin ]] || fail "$bin is not executable"
    version=$("$bin" --version) || fail "zorvane --version failed"
    echo "staged program: $version"
    # The version and the names that tie the files together must agree everywhere.
    number=${version#zorvane }
    grep -q "^\.TH ZORVANE 1 .* \"zorvane $number\"" <(gzip -dc "$share/man/man1/zorvane.1.gz") ||
        fail "manual page header does not carry version $number"
    grep -q "<release version=\"$number\"" "$share/metainfo/io.github.zorvane.zorvane.metainfo.xml" ||
        fail "metainfo has no release $number"
    grep -qx 'Exec=zorvane %f' "$share/applications/zorvane.desktop" || fail "desktop Exec is not 'zorvane %f'"
    grep -qx 'Icon=zorvane' "$share/applications/zorvane.desktop" || fail "desktop Icon is not 'zorvane'"
    grep -qx 'MimeType=application/x-zorvane;' "$share/applications/zorvane.desktop" ||
        fail "desktop MimeType is not application/x-zorvane"
    grep -q '<mime-type type="application/x-zorvane">' "$share/mime/packages/zorvane.xml" ||
        fail "MIME package does not define application/x-zorvane"
    grep -q '<launchable type="desktop-id">zorvane.desktop</launchable>' \
        "$share/metainfo/io.github.zorvane.zorvane.metainfo.xml" || fail "metainfo does not launch zorvane.desktop"
    ;;

desktop)
    need desktop-file-validate desktop-file-utils
    echo "desktop-file-validate:"
    desktop-file-validate "$share/applications/zorvane.desktop" || fail "desktop-file-validate"
    ;;

appstream)
    need appstreamcli appstream
    appstreamcli validate --no-net "$share/metainfo/io.github.zorvane.zorvane.metainfo.xml" || fail "appstreamcli validate"
    ;;

mime)
    need update-mime-database shared-mime-info
    # Compile the package alone into a scratch database, as the system's trigger would. The scratch
    # folder is made the data home so the tool has nothing to say unless the package is wrong.
    data=$(mktemp -d)
    trap 'rm -rf "$data"' EXIT
    db=$data/mime
    mkdir -p "$db/packages"
    cp "$share/mime/packages/zorvane.xml" "$db/packages/"
    out=$(XDG_DATA_HOME=$data update-mime-database "$db" 2>&1) || fail "update-mime-database"
    echo "update-mime-database: ${out:-(no messages)}"
    [[ -z $out ]] || fail "update-mime-database complained"
    [[ -f $db/application/x-zorvane.xml ]] || fail "no application/x-zorvane in the compiled database"
    grep -qx '50:application/x-zorvane:\*\.zorv' "$db/globs2" || fail "no *.zorv glob in globs2"
    grep -aq '"format": "zorvane-document"' "$db/magic" || fail "no document magic in the compiled database"
    ;;

man)
    need man man-db
    page=$share/man/man1/zorvane.1.gz
    err=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    echo "man --warnings: ${err:-(no warnings)}"
    [[ -z $err ]] || fail "man printed warnings"
    text=$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES 'EXIT STATUS' EXAMPLES; do
        grep -qx "$section" <<<"$text" || fail "manual page has no $section section"
    done
    for option in $(help_options); do
        grep -qE -- "(^|[ ,])$option( |,|$)" <<<"$text" || fail "manual page does not describe $option"
    done
    ;;

icons)
    [[ -x $probe ]] || { fail "png_probe missing"; exit 1; }
    for size in "${ICON_SIZES[@]}"; do
        header=$("$probe" "$share/icons/hicolor/${size}x${size}/apps/zorvane.png" | head -n1)
        echo "${size}x${size}: $header"
        [[ $header == "$size $size 8 6" ]] || fail "icon ${size}x${size} is '$header', expected '$size $size 8 6'"
    done
    # Where the size divides the logo's, an icon pixel must be the plain average of its block of logo
    # pixels, taken in linear light with premultiplied alpha (so the transparent corners add no colour).
    # Checked on a middle row and column and on rows along the tile's rounded edge.
    logo_size=$("$probe" "$logo" | awk 'NR == 1 { print $1 }')
    for size in 16 64 128; do
        k=$((logo_size / size))
        coords=$(awk -v n="$size" -v k="$k" 'BEGIN {
            for (i = 0; i < n; i++) { pick[i, int(n / 2)]; pick[int(n / 2), i]; pick[i, 1]; pick[i, n - 2] }
            for (key in pick) { split(key, c, SUBSEP); print c[1], c[2] } }')
        icon_px=$("$probe" "$share/icons/hicolor/${size}x${size}/apps/zorvane.png" $coords | tail -n +2)
        # shellcheck disable=SC2046 # each coordinate is its own argument
        logo_px=$("$probe" "$logo" $(awk -v k="$k" '{ for (dy = 0; dy < k; dy++) for (dx = 0; dx < k; dx++)
            print $1 * k + dx, $2 * k + dy }' <<<"$coords") | tail -n +2)
        bad=$(awk -v k="$k" '
            function lin(v) { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ^ 2.4 }
            function srgb(v) { return 255 * (v <= 0.0031308 ? v * 12.92 : 1.055 * v ^ (1 / 2.4) - 0.055) }
            function off(a, b) { return a - b > 1.01 || b - a > 1.01 }
            FNR == NR { key = int($1 / k) " " int($2 / k); a = $6 / 255; sa[key] += a
                        for (c = 0; c < 3; c++) sc[key, c] += lin($(3 + c)) * a; next }
            { key = $1 " " $2; n = k * k; alpha = sa[key] / n
              wrong = off($6, alpha * 255)
              # Colour is only meaningful where there is enough coverage to carry it.
              if (alpha * 255 >= 8) for (c = 0; c < 3; c++) if (off($(3 + c), srgb(sc[key, c] / n / alpha))) wrong = 1
              if (wrong) print key }' <(echo "$logo_px") <(echo "$icon_px") | head -n 5)
        echo "${size}x${size}: $(wc -w <<<"$coords" | awk '{ print $1 / 2 }') pixels compared with their logo blocks"
        [[ -z $bad ]] || fail "icon ${size}x${size} is not the box average of the logo at: $(tr '\n' ';' <<<"$bad")"
    done
    svg=$share/icons/hicolor/scalable/apps/zorvane.svg
    need xmllint libxml2-utils
    xmllint --noout "$svg" || fail "SVG icon is not well-formed XML"
    [[ $(xmllint --xpath 'name(/*)' "$svg") == svg ]] || fail "SVG icon's root is not <svg>"
    [[ -n $(xmllint --xpath 'string(/*/@viewBox)' "$svg") ]] || fail "SVG icon has no viewBox"
    if command -v rsvg-convert >/dev/null; then
        rendered=$(mktemp --suffix=.png)
        rsvg-convert -w 64 -h 64 "$svg" -o "$rendered" && [[ $("$probe" "$rendered" | head -n1) == "64 64 8 6" ]] ||
            fail "rsvg-convert cannot render the SVG icon"
        rm -f "$rendered"
    fi
    ;;

completion)
    file=$share/bash-completion/completions/zorvane
    bash -n "$file" || fail "completion script does not parse"
    # Complete as bash would, with the staged program first on PATH, and compare with what it prints.
    result=$(PATH=$usr/bin:$PATH bash -c '
        source "$1"
        complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _zorvane; printf "%s\n" "${COMPREPLY[@]}" | sort; }
        echo "== options"; complete_words zorvane -
        echo "== presets"; complete_words zorvane --preset ""
        echo "== themes"; complete_words zorvane -t ""
        echo "== modes"; complete_words zorvane --mode ""' _ "$file") || fail "completion function failed"
    section() { awk -v s="== $1" '/^== / { on = ($0 == s); next } on' <<<"$result"; }
    for option in $(help_options); do
        grep -qx -- "$option" <(section options) || fail "completion does not offer $option"
    done
    presets=$("$bin" --list-presets | awk '/^  [^ ]/ { print $1 }' | sort)
    [[ -n $presets && $(section presets) == "$presets" ]] || fail "completed preset ids differ from --list-presets"
    [[ $(section themes | tr '\n' ' ') == "blueprint dark light " ]] || fail "themes: $(section themes)"
    [[ $(section modes | tr '\n' ' ') == "2d 3d 4d " ]] || fail "modes: $(section modes)"
    echo "completion offers $(section options | wc -l) option words and $(section presets | wc -l) preset ids"
    ;;

deb)
    need dpkg-shlibdeps dpkg-dev
    need file file
    need cpack cmake
    out=$stage
    rm -rf "$out"
    mkdir -p "$out"
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 ||
        { cat "$out/cpack.log"; fail "cpack"; exit 1; }
    deb=$(ls "$out"/zorvane_*.deb)
    dpkg-deb --field "$deb"
    # The libraries the binary links must be named; dpkg-shlibdeps derives them from the binary.
    depends=$(dpkg-deb -f "$deb" Depends | sed 's/ *([^)]*)//g; s/, */\n/g')
    for package in libc6 libstdc++6 libglfw3 libpng16-16 libfmt9; do
        grep -qxF "$package" <<<"$depends" || fail "Depends lacks $package"
    done
    [[ $(dpkg-deb -f "$deb" Recommends) == ffmpeg ]] || fail "Recommends is not ffmpeg"
    [[ -n $(dpkg-deb -f "$deb" Maintainer) && $(dpkg-deb -f "$deb" Section) == math ]] ||
        fail "Maintainer or Section missing"
    listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | sort)
    expected=$(printf '%s\n' "${FILES[@]}" | sort)
    [[ $listed == "$expected" ]] || { fail "package contents differ"; diff <(echo "$expected") <(echo "$listed"); }
    ;;

*)
    echo "unknown check '$what'" >&2
    exit 2
    ;;
esac
exit $failed
