#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo validate, offline, and the manual page renders
# without a warning; the metainfo's release and the manual page carry the version and date of
# debian/changelog's newest entry.
#
# usage: metadata.sh PACKAGING_DIR [CONFIGURED_DIR]
# CONFIGURED_DIR holds the metainfo and manual page as the build configured them; by default
# ../packaging, seen from the build's tests/ folder, in which CTest runs this.
set -euo pipefail
packaging=$1
configured=${2:-../packaging}
changelog=$packaging/../debian/changelog
metainfo=$configured/se.stavlunda.Stavlunda.metainfo.xml
manual=$configured/stavlunda.1
fail() { echo "FAIL: $*" >&2; exit 1; }
{ [ -f "$metainfo" ] && [ -f "$manual" ]; } ||
    fail "no configured metainfo and manual page in $configured"

desktop-file-validate "$packaging/se.stavlunda.Stavlunda.desktop" || fail "desktop-file-validate"
# Stavlunda has no web site yet, so the metainfo names no homepage (rather than one that does
# not exist); AppStream 1.0 warns of that, and that one warning is a note here until there is
# a site. AppStream 0.16 (Debian 12) has no such warning, nor the tag.
overrides=()
if [ "$(appstreamcli --version | sed -n 's/.*version: \([0-9]*\)\..*/\1/p')" -ge 1 ]; then
    overrides=(--override=url-homepage-missing=info)
fi
appstreamcli validate --no-net --pedantic "${overrides[@]}" "$metainfo" ||
    fail "appstreamcli validate"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$manual" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page: $warnings"

# "stavlunda (1.0.0-1) unstable; …" and " -- Name <address>  Tue, 22 Dec 2026 12:00:00 +0000".
version=$(sed -n '1s/^stavlunda (\([^-)]*\)-.*/\1/p' "$changelog")
date=$(sed -n '0,/^ -- /s/^ -- .*  \(.*\)$/\1/p' "$changelog")
{ [ -n "$version" ] && [ -n "$date" ]; } || fail "no version or date in $changelog"
release="<release version=\"$version\" date=\"$(LC_ALL=C date -u -d "$date" +%F)\"/>"
grep -qF "$release" "$metainfo" || fail "the metainfo lacks $release"
heading=".TH STAVLUNDA 1 \"$(LC_ALL=C date -u -d "$date" '+%B %Y')\" \"Stavlunda $version\""
grep -qF "$heading" "$manual" || fail "the manual page's heading is not $heading"
echo "1 passed, 0 failed"
