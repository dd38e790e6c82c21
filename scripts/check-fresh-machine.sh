#!/usr/bin/env bash
# Runs the README's test command as a new user does on a bare Debian 12 machine: in a root with
# nothing but the base system (debootstrap --variant=minbase bookworm) and git, entered with chroot,
# with /proc, /sys, /dev, /dev/pts, a /dev/shm and a /tmp of its own. It clones the given commit
# from this repository (mounted read-only; nothing of the project comes from the network) into
# /root/kavrel and runs `scripts/test.sh` there as root, the way CI does, with a login shell's
# environment and nothing of this machine's. scripts/setup.sh installs the rest from Debian's
# archive. Every run starts from a new root unpacked from the cached base (build/debian-root/,
# shared with scripts/check-package.sh); the log of each run and ctest's own logs stay in
# build/fresh-machine/. It prints each run's time and exit code and exits non-zero when any run
# failed. Needs root (it asks sudo) and Debian's package archive.
# Usage: scripts/check-fresh-machine.sh [--quick] [--cpus N] [--runs N] [COMMIT]
#   --quick    KAVREL_QUICK_TEST=1: the format check and the dev suite alone
#   --cpus N   the root runs on the first N of the cores this script may use (taskset), as a
#              machine with N cores (default: all of them)
#   --runs N   N runs one after another, each from a new root (default 1)
#   COMMIT     what is cloned and tested (default HEAD)
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    sed -n '/^# Usage:/,/^#   COMMIT/{s/^# \{0,1\}//;p;/^  COMMIT/q;}' "$0"
    exit 2
}

quick=0
cpus=$(nproc)
runs=1
commit=HEAD
while [ $# -gt 0 ]; do
    case $1 in
        --quick) quick=1 ;;
        --cpus) cpus=${2:?--cpus needs a number}; shift ;;
        --runs) runs=${2:?--runs needs a number}; shift ;;
        -h | --help) usage ;;
        -*) echo "unknown option: $1" >&2; usage ;;
        *) commit=$1 ;;
    esac
    shift
done
[[ "$cpus" =~ ^[1-9][0-9]*$ && "$cpus" -le $(nproc) ]] || { echo "--cpus must be 1 to $(nproc)" >&2; exit 2; }
# The first N of the cores this script may run on, so that `taskset -c 4-7 check-fresh-machine.sh`
# keeps the root off the cores another run is using.
allowed_cores() {
    local range first last
    for range in $(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status | tr ',' ' '); do
        first=${range%-*} last=${range#*-}
        seq "$first" "$last"
    done
}
cores=$(allowed_cores | head -n "$cpus" | paste -sd, -)
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "--runs must be a positive number" >&2; exit 2; }

if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=KAVREL_DEBIAN_MIRROR "$0" "$@"
fi

# shellcheck source=scripts/lib/debian-root.sh
source scripts/lib/debian-root.sh

sha=$(git rev-parse --verify "${commit}^{commit}") || fail "no commit ${commit} in this repository"
short=$(git rev-parse --short "$sha")
repository=$(git rev-parse --path-format=absolute --git-common-dir)
logs=build/fresh-machine
mkdir -p "$logs"

open_root_cache scripts/check-fresh-machine.sh taskset git
make_base_root

# The environment of root's login shell on a new machine: no locale is set yet, and nothing of
# this machine's reaches the root. Every signal gets its default action back: bash ignores SIGINT
# in what it starts in the background.
login_shell=(/usr/bin/env -i --default-signal HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=dumb)
[ "$quick" = 0 ] || login_shell+=(KAVREL_QUICK_TEST=1)
login_shell+=(/bin/bash -l -c)

# Usage: one_run NUMBER; prints the run's result and records whether the test command failed.
one_run() {
    local number=$1 root="${work}/fresh" name log code began
    name="$(date -u +%Y%m%d-%H%M%S)-${short}$([ "$quick" = 0 ] || echo -quick)-run${number}"
    log="${logs}/${name}.log"

    stage "Run ${number} of ${runs}: a new root with git (apt's report in ${apt_log})"
    unpack "$base_tar" "$root"
    enter "$root"
    mount_in_root "$root" /dev/shm -t tmpfs -o mode=1777,nosuid,nodev tmpfs
    mount_in_root "$root" /tmp -t tmpfs -o mode=1777,nosuid,nodev tmpfs
    mount_in_root "$root" /srv/kavrel.git --bind "$repository"
    mount -o remount,bind,ro "${root}/srv/kavrel.git"
    apt_in_root "$root" update
    apt_in_root "$root" install -y --no-install-recommends git

    stage "Run ${number} of ${runs}: cloning ${short} into /root/kavrel"
    in_root "$root" git clone -q --no-hardlinks /srv/kavrel.git /root/kavrel
    in_root "$root" git -C /root/kavrel checkout -q --detach "$sha"

    stage "Run ${number} of ${runs}: $([ "$quick" = 0 ] || echo 'KAVREL_QUICK_TEST=1 ')scripts/test.sh on ${cpus} cores (${cores}; log: ${log})"
    began=$SECONDS
    # In the background, so that a Ctrl-C or a kill of this script tears the root down at once:
    # bash runs its traps in `wait`, but not before a pipeline in the foreground has ended.
    taskset -c "$cores" chroot "$root" "${login_shell[@]}" 'cd /root/kavrel && scripts/test.sh' < /dev/null 2>&1 |
        tee "$log" &
    code=0
    wait $! || code=$?
    result="run ${number} of ${runs}: exit code ${code} after $(((SECONDS - began) / 60)) min $(((SECONDS - began) % 60)) s"
    echo "$result" | tee -a "$log"
    results+=("$result")
    # ctest names the tests that failed; they go into the summary.
    local failed_test
    while read -r failed_test; do
        results+=("    failed: ${failed_test}")
    done < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\)$/\1/p' "$log")

    # ctest's own logs, with each test's whole output.
    local preset
    for preset in "${root}"/root/kavrel/build/*/; do
        [ -d "${preset}Testing/Temporary" ] || continue
        mkdir -p "${logs}/${name}/$(basename "$preset")"
        cp "${preset}"Testing/Temporary/*.log "${logs}/${name}/$(basename "$preset")/" 2> /dev/null || true
    done
    leave "$root"
    remove_root "$root"
    [ "$code" = 0 ] || failed=1
}

results=()
failed=0
for ((run = 1; run <= runs; run++)); do
    one_run "$run"
done

printf '\nThe README test command on a bare Debian 12 root, commit %s, %s cores%s:\n' "$short" "$cpus" \
    "$([ "$quick" = 0 ] || echo ', KAVREL_QUICK_TEST=1')"
printf '  %s\n' "${results[@]}"
printf 'Logs in %s/.\n' "$logs"
exit "$failed"
