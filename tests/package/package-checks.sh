#!/bin/sh
# The Debian package's files, checked without building the package: each case prints "FAIL: "
# and what a user of the package would run into, and exits non-zero.
# Usage: package-checks.sh CASE ARGUMENTS...
set -eu

fail() {
    echo "FAIL: $*"
    exit 1
}

one_line() {
    echo "$1" | tr '\n' ' '
}

# The paths an install left under ROOT, files and links only, one a line.
files_under() {
    (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
}

case_name=$1
shift

case "$case_name" in

# system-files ROOT EXPECTED_LIST: the system install holds exactly the files the package ships.
system-files)
    root=$1 expected=$2
    actual=$(files_under "$root")
    missing=$(echo "$actual" | LC_ALL=C comm -13 - "$expected")
    extra=$(echo "$actual" | LC_ALL=C comm -23 - "$expected")
    [ -z "$missing" ] || fail "the package would lack: $(one_line "$missing")"
    [ -z "$extra" ] || fail "the package would hold files nobody asked for: $(one_line "$extra")"
    echo "the system install holds the $(echo "$actual" | wc -l) files of the package"
    ;;

# stripped ROOT: the binaries carry no symbol table, the programs can be run, the modules cannot.
stripped)
    root=$1
    for module in usr/lib/vst3/Kavrel.vst3/Contents/x86_64-linux/Kavrel.so usr/lib/lv2/Kavrel.lv2/libKavrel.so \
        usr/bin/kavrel usr/bin/kavrel-render; do
        [ -f "$root/$module" ] || fail "$module is not installed"
        if readelf -S "$root/$module" | grep -q ' \.symtab '; then
            fail "$module is not stripped: the package would ship its symbol table"
        fi
    done
    for program in usr/bin/kavrel usr/bin/kavrel-render; do
        [ -x "$root/$program" ] || fail "$program is not executable: the command would not run"
    done
    for module in usr/lib/vst3/Kavrel.vst3/Contents/x86_64-linux/Kavrel.so usr/lib/lv2/Kavrel.lv2/libKavrel.so; do
        [ "$(stat -c %a "$root/$module")" = 644 ] || fail "$module is not mode 644 as Debian's shared libraries are"
    done
    echo "the four binaries are stripped, the programs executable and the modules 644"
    ;;

# desktop-entry DESKTOP_FILE ROOT SIZES...: the menu entry starts a program the package installs
# and shows an icon it installs at every size.
desktop-entry)
    desktop=$1 root=$2
    shift 2
    validation=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate rejects the menu entry: $validation"
    [ -z "$validation" ] || fail "desktop-file-validate complains about the menu entry: $validation"
    program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [ -x "$root/usr/bin/$program" ] || fail "the menu entry starts '$program', which the package does not install in /usr/bin"
    for size in "$@"; do
        [ -f "$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] ||
            fail "the menu would show no icon at ${size}x${size}: no $icon.png there"
    done
    echo "the menu entry is valid, starts /usr/bin/$program and has its icon at $# sizes"
    ;;

# icons ROOT MONOGRAM SIZES...: every icon is a square of its folder's size, transparent around
# the monogram, and the largest is as new as the monogram it is drawn from.
icons)
    root=$1 monogram=$2
    shift 2
    for size in "$@"; do
        icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/kavrel.png"
        [ -f "$icon" ] || fail "no icon at ${size}x${size}"
        shape=$(identify -format '%wx%h %A' "$icon")
        case "$shape" in
            "${size}x${size} "[BT]*) ;;
            *) fail "the ${size}x${size} icon is '$shape': desktops would stretch it or paint its corners" ;;
        esac
        corner=$(convert "$icon" -format '%[fx:p{0,0}.a]' info:)
        [ "$corner" = 0 ] || fail "the ${size}x${size} icon's corner is not transparent: it would show a box on the menu"
    done
    [ -z "$(find "$monogram" -newer "$root/usr/share/icons/hicolor/256x256/apps/kavrel.png")" ] ||
        fail "the icons are older than resources/logo_svk.png: the package would show the old monogram"
    echo "the icon is square and transparent around the monogram at $# sizes"
    ;;

# metainfo FILE: appstreamcli accepts the AppStream data, without the network.
metainfo)
    report=$(appstreamcli validate --no-net "$1" 2>&1) || fail "appstreamcli rejects the AppStream data: $report"
    if echo "$report" | grep -q '^[EW]:'; then
        fail "appstreamcli warns about the AppStream data, software centres may not list Kavrel: $report"
    fi
    echo "$report"
    ;;

# man-page PAGE NAME: the page renders without a warning from groff and opens on its NAME line.
man-page)
    page=$1 name=$2
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 > /dev/null)
    [ -z "$warnings" ] || fail "man $name shows groff's warnings: $warnings"
    shown=$(LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat man -l "$page" 2>&1)
    echo "$shown" | grep -q "^ *$name - " || fail "man $name does not open on its NAME line: $(echo "$shown" | head -5)"
    echo "$shown" | grep -m1 "^ *$name - "
    ;;

# options-documented PROGRAM PAGE: every option the program's --help lists is in its page.
options-documented)
    program=$1 page=$2
    help=$("$program" --help) || fail "$program --help failed"
    options=$(echo "$help" | grep -E '^ +-' | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' | sed 's/^[ ,]//' | sort -u)
    [ -n "$options" ] || fail "$program --help lists no options"
    shown=$(LC_ALL=C.UTF-8 MANWIDTH=200 MANPAGER=cat man -l "$page")
    undocumented=""
    for option in $options; do
        echo "$shown" | grep -qE -- "(^|[ ,])${option}([ ,=]|\$)" || undocumented="$undocumented $option"
    done
    [ -z "$undocumented" ] || fail "man kavrel-render does not explain:$undocumented"
    echo "the page explains all $(echo "$options" | wc -l) options of --help"
    ;;

# changelog CHANGELOG VERSION: the newest entry is the version the package is made as.
changelog)
    newest=$(dpkg-parsechangelog -l "$1" -S Version)
    [ "$newest" = "$2" ] ||
        fail "the changelog's newest entry is $newest but the package is $2: lintian and users would see a stale changelog"
    echo "the changelog's newest entry is $newest"
    ;;

# user-files ROOT VST3_DIR LV2_DIR PROGRAM_DIR: the per-user install (what scripts/install.sh runs)
# puts the three forms of the plug-in into the user's folders and nothing of the package's.
user-files)
    root=$1 vst3=${2#/} lv2=${3#/} bin=${4#/}
    actual=$(files_under "$root")
    expected=$(printf '%s\n' "$bin/kavrel" "$lv2/Kavrel.lv2/dsp.ttl" "$lv2/Kavrel.lv2/libKavrel.so" \
        "$lv2/Kavrel.lv2/manifest.ttl" "$lv2/Kavrel.lv2/ui.ttl" "$vst3/Kavrel.vst3/Contents/x86_64-linux/Kavrel.so" |
        LC_ALL=C sort)
    [ "$actual" = "$expected" ] ||
        fail "cmake --install no longer installs just the plug-in for the user; it installs: $(one_line "$actual")"
    echo "the per-user install holds the VST3, the LV2 and the standalone program, and nothing else"
    ;;

# lv2-maker LV2INFO URI FOLDER...: in each folder an install put the LV2 bundle into, hosts show
# the maker by name and give no e-mail address (never the path of a Turtle file).
lv2-maker)
    lv2info=$1 uri=$2
    shift 2
    for folder in "$@"; do
        [ -f "$folder/Kavrel.lv2/dsp.ttl" ] || fail "no LV2 bundle is installed in $folder"
        shown=$(LV2_PATH="$folder" "$lv2info" "$uri" 2>&1) || fail "lv2info cannot read the bundle in $folder: $shown"
        echo "$shown" | grep -qE '^[[:space:]]*Author:[[:space:]]+Sarvik$' ||
            fail "hosts show no maker for the bundle in $folder: $(one_line "$shown")"
        if echo "$shown" | grep -E '^[[:space:]]*Author Email:'; then
            fail "hosts show an e-mail address for the maker, who has none, from the bundle in $folder"
        fi
    done
    echo "the bundle in $# folders names its maker and gives no e-mail address"
    ;;

*)
    fail "no check called $case_name"
    ;;
esac
