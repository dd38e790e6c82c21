#!/usr/bin/env bash
# Builds the Release and makes the Debian package build/release/kavrel_<version>_amd64.deb with
# CPack's DEB generator, then checks it with lintian: no error and no warning may remain, and no
# binary may be built without Debian's hardening (lintian's hardening-* tags).
#   sudo apt install ./build/release/kavrel_<version>_amd64.deb    installs it
#   sudo apt remove kavrel                                           removes it
#   scripts/check-package.sh                                         proves it on a fresh Debian 12
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

for tool in cpack lintian dpkg-shlibdeps file convert gzip; do
    if ! command -v "$tool" > /dev/null; then
        echo "package: ${tool} is missing (scripts/setup.sh installs it)" >&2
        exit 1
    fi
done

jobs=$(nproc)
cmake --preset release
# Only what the package holds: the plug-ins, the two programs, and the pages, icons and data.
cmake --build --preset release -j "$jobs" --target kavrel-package-contents

version=$(cat build/release/kavrel-version)
deb="build/release/kavrel_${version}_amd64.deb"
rm -f "$deb"
cpack --config build/release/CPackConfig.cmake
[ -f "$deb" ] || { echo "package: CPack made no ${deb}" >&2; exit 1; }

echo
echo "lintian ${deb}:"
report=build/release/lintian.log
status=0
lintian --display-info --fail-on error,warning "$deb" | tee "$report" || status=$?
# Debian builds its packages hardened; lintian reports a binary built without it at the info level,
# which --fail-on does not count.
if grep -E '^[EWIXP]: [^ ]+: hardening-' "$report" > /dev/null; then
    echo "package: lintian finds binaries built without Debian's hardening flags (hardening-* above)" >&2
    exit 1
fi
[ "$status" -eq 0 ] || exit "$status"

echo
dpkg-deb --field "$deb" Package Version Depends Recommends
echo
echo "Made ${deb}"
echo "Install it with:  sudo apt install ./${deb}"
echo "Remove it with:   sudo apt remove kavrel"
