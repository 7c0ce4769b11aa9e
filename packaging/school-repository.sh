#!/usr/bin/env bash
# Puts Stavlunda's Debian packages into a school's own package repository, one folder per
# Debian release (deb12/, deb13/), each a signed flat repository that apt reads: the package
# goes to the folder its version names (1.0.0-1~deb12u1 to deb12/), and that folder's Packages,
# Release and InRelease are made again and signed with gpg's default key, or the key named by
# STAVLUNDA_SIGNING_KEY. A computer's apt source names its own release's folder, so it is never
# offered another release's build; moving a computer to the next release moves its source to
# the next folder, as Debian's own sources move, and the newer release's build is an upgrade.
#
# usage: packaging/school-repository.sh REPOSITORY PACKAGE.deb...
# Needs apt-ftparchive (apt-utils) and gpg.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 REPOSITORY PACKAGE.deb..." >&2; exit 2; }
repository=$1
shift
fail() { echo "school-repository: $*" >&2; exit 1; }

folders=()
for package in "$@"; do
    version=$(dpkg-deb -f "$package" Version) || fail "$package is no Debian package"
    [[ $version =~ ~deb([0-9]+)u[0-9]+$ ]] ||
        fail "$package ($version) names no Debian release (packaging/debian-release.sh names it)"
    folder=$repository/deb${BASH_REMATCH[1]}
    mkdir -p "$folder"
    cp "$package" "$folder/"
    [[ " ${folders[*]} " == *" $folder "* ]] || folders+=("$folder")
done

signing=(--batch --yes)
[ -z "${STAVLUNDA_SIGNING_KEY:-}" ] || signing+=(--local-user "$STAVLUNDA_SIGNING_KEY")
for folder in "${folders[@]}"; do
    release=$(basename "$folder")
    (
        cd "$folder"
        apt-ftparchive packages . >Packages
        gzip -9n <Packages >Packages.gz
        rm -f Release InRelease
        apt-ftparchive -o APT::FTPArchive::Release::Origin=Stavlunda \
            -o APT::FTPArchive::Release::Label=Stavlunda \
            -o APT::FTPArchive::Release::Suite="$release" \
            -o APT::FTPArchive::Release::Codename="$release" release . >../"$release.Release"
        mv ../"$release.Release" Release
        gpg "${signing[@]}" --clearsign --output InRelease Release
    )
    echo "school-repository: $folder signed, $(grep -c '^Package:' "$folder/Packages") packages"
done
