# shellcheck shell=bash
# Sourced, not run: the fresh Debian 12 roots that scripts/check-package.sh and
# scripts/check-fresh-machine.sh enter with chroot. The base root (debootstrap --variant=minbase
# bookworm, with Debian's updates in its apt sources) is kept as a tarball in build/debian-root/
# and every root is unpacked afresh from a tarball under build/debian-root/work/, entered, and torn
# down on the way out: its processes are stopped, nothing stays mounted, and a folder is only
# removed once nothing is mounted below it. One root at a time: both scripts take the same lock.
# The sourcing script runs from the repository's top folder, with `set -euo pipefail`.

debian_mirror=${KAVREL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
root_cache=build/debian-root
base_tar="${root_cache}/bookworm-minbase.tar"
started=$SECONDS

stage() { printf '\n== %s (at %ds)\n' "$1" $((SECONDS - started)); }
fail() {
    echo "FAIL: $*"
    exit 1
}

# Checks the host's tools, takes the lock of the cache and sets the teardown on exit.
# Usage: open_root_cache NAME-OF-THE-SCRIPT [TOOL...]
open_root_cache() {
    local script=$1 tool
    shift
    for tool in debootstrap tar flock chroot "$@"; do
        command -v "$tool" > /dev/null || fail "${tool} is missing (scripts/setup.sh installs it)"
    done
    mkdir -p "$root_cache"
    exec 9> "${root_cache}/.lock"
    flock -n 9 || fail "another check runs in ${root_cache} (scripts/check-package.sh or scripts/check-fresh-machine.sh); ${script} waits for none"
    work="$(realpath "$root_cache")/work"
    apt_log="$(realpath "$root_cache")/apt.log"
    : > "$apt_log"
    mounted=()
    trap close_root_cache EXIT
    trap 'echo "Interrupted: the root is torn down"; exit 130' INT TERM
    # What a run that was killed outright left behind goes first.
    if [ -d "$work" ]; then
        stop_processes_in "$work"
        remove_root "$work"
    fi
}

close_root_cache() {
    [ -d "$work" ] && stop_processes_in "$work"
    unmount_all
    [ -d "$work" ] && remove_root "$work"
}

# The processes whose root is at or below the given folder: the roots' own, started by this script.
processes_in() {
    local below=$1 process root
    for process in /proc/[0-9]*; do
        root=$(readlink "${process}/root" 2> /dev/null) || continue
        if [ "$root" = "$below" ] || [[ "$root" == "$below"/* ]]; then
            echo "${process#/proc/}"
        fi
    done
}

stop_processes_in() {
    local below=$1 pids
    pids=$(processes_in "$below")
    [ -n "$pids" ] || return 0
    # shellcheck disable=SC2086 # one word per process
    kill -TERM $pids 2> /dev/null || true
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        pids=$(processes_in "$below")
        [ -n "$pids" ] || return 0
        sleep 0.5
    done
    # shellcheck disable=SC2086 # one word per process
    kill -KILL $pids 2> /dev/null || true
    sleep 0.5
}

unmount_all() {
    local index
    for ((index = ${#mounted[@]} - 1; index >= 0; index--)); do
        umount "${mounted[index]}" 2> /dev/null || umount -l "${mounted[index]}"
    done
    mounted=()
}

still_mounted_below() {
    awk -v root="$1" '$2 == root || index($2, root "/") == 1 { found = 1 } END { exit !found }' /proc/mounts
}

remove_root() {
    if still_mounted_below "$1"; then
        echo "FAIL: something is still mounted below $1; it is left in place"
        return 1
    fi
    rm -rf --one-file-system "$1"
}

# Usage: mount_in_root ROOT FOLDER-IN-THE-ROOT MOUNT-ARGUMENT...
mount_in_root() {
    local target="${1}${2}"
    shift 2
    mkdir -p "$target"
    mount "$@" "$target"
    mounted+=("$target")
}

# The file systems every machine has: /proc, /sys, /dev and /dev/pts.
enter() {
    local root=$1
    cp /etc/resolv.conf "${root}/etc/resolv.conf"
    # Services that packages would start are not started in a chroot.
    printf '#!/bin/sh\nexit 101\n' > "${root}/usr/sbin/policy-rc.d"
    chmod 755 "${root}/usr/sbin/policy-rc.d"
    mount_in_root "$root" /proc -t proc proc
    mount_in_root "$root" /sys -t sysfs sysfs
    mount_in_root "$root" /dev --bind /dev
    mount_in_root "$root" /dev/pts --bind /dev/pts
}

leave() {
    stop_processes_in "$1"
    rm -f "${1}/usr/sbin/policy-rc.d"
    unmount_all
}

# A clean environment: nothing of this machine's (no VST3_PATH, no LV2_PATH) reaches the root.
in_root() {
    local root=$1
    shift
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

# apt's and dpkg's own report goes to the log, shown when they fail.
apt_in_root() {
    local root=$1
    shift
    echo "apt-get $*" >> "$apt_log"
    if ! in_root "$root" sh -c "cd /tmp && apt-get -q \"\$@\"" sh "$@" >> "$apt_log" 2>&1; then
        tail -n 40 "$apt_log"
        fail "apt-get $* failed (the whole report is in ${apt_log})"
    fi
}

unpack() {
    local tarball=$1 root=$2
    mkdir -p "$root"
    tar --numeric-owner -xpf "$tarball" -C "$root"
}

pack() {
    local root=$1 tarball=$2
    tar --numeric-owner -cpf "${tarball}.partial" -C "$root" .
    mv "${tarball}.partial" "$tarball"
}

# Makes the cached base root when it is not there yet.
make_base_root() {
    [ ! -f "$base_tar" ] || return 0
    stage "Making the Debian 12 base root with debootstrap (cached as ${base_tar})"
    local root="${work}/make-base"
    if ! debootstrap --variant=minbase bookworm "$root" "$debian_mirror" >> "$apt_log" 2>&1; then
        tail -n 40 "$apt_log"
        fail "debootstrap could not make the root (the whole report is in ${apt_log})"
    fi
    # A Debian 12 installation gets its updates too.
    cat > "${root}/etc/apt/sources.list" << SOURCES
deb ${debian_mirror} bookworm main
deb ${debian_mirror} bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
SOURCES
    apt_in_root "$root" clean
    pack "$root" "$base_tar"
    remove_root "$root"
}
