#!/usr/bin/env bash
# Names the Debian package's build after the Debian release it is built on, as backports are:
# adds an entry "1.0.0-1~deb12u1) bookworm" (or "~deb13u1) trixie") on top of
# debian/changelog, so that the package, the shipped changelog, the .changes and the .buildinfo
# all carry the release's own version and distribution, and a computer of one release is never
# offered another release's build, whose Qt libraries have other names. ~deb13u1 sorts after
# ~deb12u1, so a computer moved from Debian 12 to 13 takes the Debian 13 build as an upgrade.
#
# The entry has the maintainer of the entry below it and that entry's date and one second (a
# changelog's dates rise), so that two builds of one commit stay the same bytes wherever and
# whenever they are made (dpkg-buildpackage takes SOURCE_DATE_EPOCH from the newest entry); it
# is written here rather than with dch, which always dates an entry now.
# Run again, or on another release, it replaces the entry it added before. On a release without
# a number (testing, unstable) it adds nothing: the plain version is unstable's.
#
# usage: packaging/debian-release.sh [SOURCE_DIR]   (the repository's root by default)
set -euo pipefail
source_dir=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
changelog=$source_dir/debian/changelog
release=$(. /etc/os-release && echo "${VERSION_ID:-}")
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")

field() { dpkg-parsechangelog -l "$changelog" -S "$1"; }
# An entry this script added before, for whichever release, goes first.
if [[ $(field Version) =~ ~deb[0-9]+u1$ ]]; then
    rest=$(awk 'NR > 1 && /^[a-z0-9][a-z0-9.+-]* \(/ { found = 1 } found' "$changelog")
    printf '%s\n' "$rest" >"$changelog"
fi
if [ -z "$release" ] || [ -z "$codename" ]; then
    echo "no Debian release number here: the build keeps version $(field Version)"
    exit 0
fi

version=$(field Version)~deb${release}u1
{
    printf '%s (%s) %s; urgency=medium\n\n' "$(field Source)" "$version" "$codename"
    printf '  * Build for Debian %s (%s).\n\n' "$release" "$codename"
    printf ' -- %s  %s\n\n' "$(field Maintainer)" \
        "$(LC_ALL=C date -u -R -d "@$(($(field Timestamp) + 1))")"
    cat "$changelog"
} >"$changelog.new"
mv "$changelog.new" "$changelog"
echo "debian/changelog: $version for $codename"
