#!/usr/bin/env bash
# Proves the Debian package on a fresh Debian 12, entered with chroot:
#   - in a root with nothing but the base system (debootstrap --variant=minbase bookworm),
#     `apt-get install ./kavrel_<version>_amd64.deb` succeeds and pulls in only what the package
#     declares, its Depends are exactly the owners of the libraries the binaries link, every binary
#     finds its libraries, `kavrel-render --help` and a demo render run, and `apt-get remove kavrel`
#     leaves none of the package's files behind;
#   - in the same base with Debian's Ardour, lilv-utils and man-db added, ardour-vst3-scanner finds
#     Kavrel in /usr/lib/vst3 and Ardour lists it, lv2ls finds its URI (neither VST3_PATH nor
#     LV2_PATH set), `man kavrel-render` and `man kavrel` show the pages, and the removal is clean.
# Both roots are kept as tarballs in build/debian-root/ and unpacked afresh for every run; delete
# them to build them again. Needs root (it asks sudo) and Debian's package archive.
# Usage: scripts/check-package.sh [PACKAGE.deb]   (default: what scripts/package.sh makes)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=KAVREL_DEBIAN_MIRROR "$0" "$@"
fi

# shellcheck source=scripts/lib/debian-root.sh
source scripts/lib/debian-root.sh

if [ $# -ge 1 ]; then
    deb=$(realpath "$1")
else
    [ -f build/release/kavrel-version ] || fail "no package has been built: scripts/package.sh makes it"
    deb=$(realpath "build/release/kavrel_$(cat build/release/kavrel-version)_amd64.deb")
fi
hosts_tar="${root_cache}/bookworm-hosts.tar"
# What the second root adds to the base: the hosts the package is checked in, and the man reader.
host_packages=(ardour lilv-utils man-db)
lv2_uri="https://sarvik.audio/plugins/kavrel"

open_root_cache scripts/check-package.sh dpkg-deb dpkg-query readelf
[ -f "$deb" ] || fail "no package at ${deb}: run scripts/package.sh first"
one_line() { tr '\n' ' ' <<< "$1"; }

#==============================================================================
# The cached roots.
make_base_root

if [ ! -f "$hosts_tar" ]; then
    stage "Adding ${host_packages[*]} to a copy of the base (cached as ${hosts_tar})"
    root="${work}/make-hosts"
    unpack "$base_tar" "$root"
    enter "$root"
    apt_in_root "$root" update
    apt_in_root "$root" install -y --no-install-recommends "${host_packages[@]}"
    apt_in_root "$root" clean
    leave "$root"
    pack "$root" "$hosts_tar"
    remove_root "$root"
fi

#==============================================================================
# What the package holds and declares.
package_paths=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^/\?$')
elf_files=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { sub(/^\./, "", $6); print $6 }' | grep -E '^/usr/bin/|\.so$')
depends=$(dpkg-deb -f "$deb" Depends)

# The paths of the package that were not in the root before it: they must all go with it.
new_paths_of_package() {
    local root=$1 path
    while read -r path; do
        [ -e "${root}${path}" ] || [ -L "${root}${path}" ] || echo "$path"
    done <<< "$package_paths"
}

install_package() {
    local root=$1
    cp "$deb" "${root}/tmp/"
    apt_in_root "$root" update
    apt_in_root "$root" install -y "./$(basename "$deb")"
    for path in $package_paths; do
        [ -e "${root}${path}" ] || fail "the package's ${path} is not in the root after apt-get install"
    done
}

remove_package() {
    local root=$1 paths_before_install=$2 path left=0
    apt_in_root "$root" remove -y kavrel
    if dpkg-query --admindir="${root}/var/lib/dpkg" -W -f='${db:Status-Abbrev}' kavrel 2> /dev/null | grep -q '^i'; then
        fail "apt-get remove kavrel left the package installed"
    fi
    while read -r path; do
        [ -n "$path" ] || continue
        if [ -e "${root}${path}" ] || [ -L "${root}${path}" ]; then
            echo "left behind: ${path}"
            left=1
        fi
    done <<< "$paths_before_install"
    [ "$left" = 0 ] || fail "apt-get remove kavrel left files of the package behind"
    echo "apt-get remove kavrel took all $(grep -c . <<< "$paths_before_install") of the package's own paths with it"
}

installed_packages() {
    dpkg-query --admindir="${1}/var/lib/dpkg" -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort
}

# The installed packages kavrel reaches through Pre-Depends, Depends and Recommends, virtual
# packages resolved to the installed ones that provide them.
reached_from_kavrel() {
    dpkg-query --admindir="${1}/var/lib/dpkg" -W \
        -f='${db:Status-Abbrev}\t${Package}\t${Provides}\t${Pre-Depends}, ${Depends}, ${Recommends}\n' |
        awk -F '\t' '
            function names(list, out,    parts, count, i, name) {
                gsub(/\([^)]*\)/, "", list); gsub(/:any/, "", list); gsub(/[|,]/, " ", list)
                count = split(list, parts, " ")
                for (i = 1; i <= count; i++) out[parts[i]] = 1
            }
            $1 ~ /^ii/ {
                installed[$2] = 1; relations[$2] = $4
                delete provided; names($3, provided)
                for (name in provided) providers[name] = providers[name] " " $2
            }
            END {
                queue[1] = "kavrel"; head = 1; tail = 1; reached["kavrel"] = 1
                while (head <= tail) {
                    delete wanted; names(relations[queue[head++]], wanted)
                    for (name in wanted) {
                        candidates = (name in installed ? name : "") " " providers[name]
                        count = split(candidates, each, " ")
                        for (i = 1; i <= count; i++)
                            if (!(each[i] in reached)) { reached[each[i]] = 1; queue[++tail] = each[i] }
                    }
                }
                for (name in reached) print name
            }' | sort
}

# The package owning each library the binaries link (their NEEDED entries), in the root.
owners_of_linked_libraries() {
    local root=$1 file soname
    for file in $elf_files; do
        readelf -d "${root}${file}" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'
    done | sort -u | while read -r soname; do
        dpkg-query --admindir="${root}/var/lib/dpkg" -S "*/${soname}" 2> /dev/null | sed 's/: .*//' | tr ',' '\n' |
            sed 's/^ *//; s/:.*//' | sort -u | grep . || echo "NOT-FOUND:${soname}"
    done | sort -u
}

#==============================================================================
stage "The base root: installing $(basename "$deb")"
root="${work}/base"
unpack "$base_tar" "$root"
enter "$root"
before=$(installed_packages "$root")
! grep -qx kavrel <<< "$before" || fail "the base root already has kavrel"
paths_new_to_base=$(new_paths_of_package "$root")
install_package "$root"
after=$(installed_packages "$root")
pulled_in=$(comm -13 <(echo "$before") <(echo "$after"))
echo "apt-get install pulled in $(grep -c . <<< "$pulled_in") packages: $(one_line "$pulled_in")"

stage "The base root: what the package pulls in and depends on"
unexplained=$(comm -23 <(echo "$pulled_in") <(reached_from_kavrel "$root"))
[ -z "$unexplained" ] || fail "apt-get installed packages that kavrel neither depends on nor recommends: ${unexplained}"
build_only=$(grep -E -- '-dev$|^juce|^cmake|^ninja-build$|^pkg-config$|^pkgconf|^gcc|^g\+\+|^clang|^build-essential$' <<< "$pulled_in" || true)
[ -z "$build_only" ] || fail "the package pulled in what only building needs: ${build_only}"
declared=$(tr ',' '\n' <<< "$depends" | sed 's/([^)]*)//; s/^ *//; s/ *$//' | sort -u)
linked=$(owners_of_linked_libraries "$root")
echo "Depends:  $(one_line "$declared")"
echo "linked:   $(one_line "$linked")"
[ "$declared" = "$linked" ] ||
    fail "the Depends are not the packages of the libraries the binaries link (dpkg-shlibdeps should have made them so)"

stage "The base root: the binaries load and run"
for file in $elf_files; do
    missing=$(in_root "$root" ldd "$file" | grep 'not found' || true)
    [ -z "$missing" ] || fail "${file} cannot find: ${missing}"
done
help=$(in_root "$root" kavrel-render --help) || fail "kavrel-render --help failed"
grep -q '^usage: kavrel-render' <<< "$help" || fail "kavrel-render --help shows no usage"
in_root "$root" sh -c 'mkdir -p /tmp/home && HOME=/tmp/home kavrel-render -o /tmp/demo.wav --plot /tmp/demo.png' ||
    fail "kavrel-render could not gate its demo chord"
if [ ! -s "${root}/tmp/demo.wav" ] || [ ! -s "${root}/tmp/demo.png" ]; then
    fail "the demo render wrote no audio or no plot"
fi
cp "${root}/tmp/demo.png" "${root_cache}/demo.png"
# JUCE finds the fonts through what the package recommends: a plot drawn where it finds none
# (JUCE_FONT_PATH to an empty folder) lacks the labels, so it must differ.
in_root "$root" sh -c 'mkdir -p /tmp/no-fonts && HOME=/tmp/home JUCE_FONT_PATH=/tmp/no-fonts kavrel-render -q -o /tmp/bare.wav --plot /tmp/bare.png' ||
    fail "kavrel-render could not gate its demo chord without fonts"
! cmp -s "${root}/tmp/demo.png" "${root}/tmp/bare.png" ||
    fail "the plot has no labels: JUCE finds no font with what the package depends on and recommends"
echo "kavrel-render gated the demo chord into $(stat -c %s "${root}/tmp/demo.wav") bytes of audio and drew its plot (${root_cache}/demo.png)"

stage "The base root: removing the package"
remove_package "$root" "$paths_new_to_base"
leave "$root"
remove_root "$root"

#==============================================================================
stage "The hosts root (${host_packages[*]}): installing $(basename "$deb")"
root="${work}/hosts"
unpack "$hosts_tar" "$root"
enter "$root"
paths_new_to_hosts=$(new_paths_of_package "$root")
install_package "$root"

stage "The hosts root: Ardour finds the VST3 in /usr/lib/vst3"
# Ardour's scanner is given each bundle of the system folder, as Ardour's plug-in manager does.
# shellcheck disable=SC2016 # expanded in the root
scan=$(in_root "$root" sh -c 'for bundle in /usr/lib/vst3/*.vst3; do
    HOME=/tmp/home LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 /usr/lib/ardour7/ardour-vst3-scanner --verbose "$bundle"
done' 2>&1)
grep -E 'Found Plugin|Saved VST3' <<< "$scan" || true
grep -q 'Found Plugin: Kavrel$' <<< "$scan" || fail "ardour-vst3-scanner did not find Kavrel in /usr/lib/vst3"
# Ardour itself, on its Dummy backend, lists what it found in its own folders.
cat > "${root}/tmp/list-plugins.lua" << 'EOF'
ARDOUR.config ():set_hide_dummy_backend (false)
assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "Ardour has no Dummy backend")
assert (AudioEngine:start (false) == 0, "the Dummy backend did not start")
local formats = { [ARDOUR.PluginType.VST3] = "VST3", [ARDOUR.PluginType.LV2] = "LV2" }
for plugin in ARDOUR.LuaAPI.list_plugins ():iter () do
    if formats[plugin.type] then
        print (formats[plugin.type] .. " plug-in: " .. plugin.name .. " by " .. plugin.creator .. " (" .. plugin.path .. ")")
    end
end
EOF
listed=$(in_root "$root" sh -c 'HOME=/tmp/home timeout 120 ardour7-lua /tmp/list-plugins.lua' 2>&1) ||
    fail "ardour7-lua could not list its plug-ins: ${listed}"
grep ' plug-in: Kavrel ' <<< "$listed" || true
grep -q '^VST3 plug-in: Kavrel by Sarvik (/usr/lib/vst3/Kavrel.vst3/' <<< "$listed" ||
    fail "Ardour does not list the Kavrel VST3 from /usr/lib/vst3 among its plug-ins"
grep -q '^LV2 plug-in: Kavrel by Sarvik ' <<< "$listed" || fail "Ardour does not list the Kavrel LV2 among its plug-ins"

stage "The hosts root: lilv finds the LV2 in /usr/lib/lv2"
in_root "$root" lv2ls | grep -Fx "$lv2_uri" || fail "lv2ls does not list ${lv2_uri}"

stage "The hosts root: the manual pages"
for page in kavrel-render kavrel; do
    shown=$(in_root "$root" sh -c "MANWIDTH=80 MANPAGER=cat man ${page}" 2>&1)
    grep -q "^ *${page} - " <<< "$shown" || fail "man ${page} does not show the page: ${shown}"
    echo "man ${page}: $(grep -m1 "^ *${page} - " <<< "$shown" | sed 's/^ *//')"
done

stage "The hosts root: removing the package"
remove_package "$root" "$paths_new_to_hosts"
leave "$root"
remove_root "$root"

printf '\nThe package passed every check on Debian 12, in %d s.\n' $((SECONDS - started))
