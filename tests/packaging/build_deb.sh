#!/usr/bin/env bash
# Builds the Debian package twice with `dpkg-buildpackage -us -uc -b`, from two copies of the
# source in two folders, and checks it as Debian would:
# - build a is Debian's own kind of build: the suites run in dh_auto_test;
# - build b differs in every way a build may without changing the package: another folder at
#   another depth, the nocheck profile (no suites built, fewer Build-Depends),
#   another umask, time zone and locale;
# - both give the same bytes, the package and its -dbgsym package alike;
# - lintian finds no error and no warning in build a's .changes;
# - every compile and link took dpkg-buildflags' hardening flags (blhc), and the program has
#   the hardening that hardening-check can see;
# - each build is named after the Debian release it is built on, as the README's recipe does it
#   (packaging/debian-release.sh): the package, its shipped changelog, the .changes and the
#   .buildinfo carry the release's version and distribution.
# Leaves the packages and build a's .changes in OUT_DIR.
#
# usage: build_deb.sh SOURCE_DIR OUT_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
out=$2
fail() { echo "FAIL (package build): $*" >&2; exit 1; }

rm -rf "$out" && mkdir -p "$out"
out=$(cd "$out" && pwd)

# The source as a clean clone has it: what git tracks plus new files it does not ignore (no
# build folders, nor the obj-* folder of a package built in the tree), or, outside a git
# checkout, everything but those.
copy_source() {
    local to=$1
    mkdir -p "$to"
    if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
        (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' file; do
                case $file in obj-*/*) continue ;; esac
                if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
            done | xargs -0 cp -P --parents -t "$to")
    else
        tar -C "$source_dir" --exclude=./build --exclude=./.git --exclude='./obj-*' -cf - . |
            tar -C "$to" -xf -
    fi
}

jobs=$(nproc)
# Runs dpkg-buildpackage in a copy of the source named after this Debian release, as
# docs/school.md's build commands do (packaging/debian-release.sh, then dpkg-buildpackage with
# the options given after --); prints the log's end if it fails.
build() {
    local name=$1 tree=$2
    shift 2
    local environment=()
    while [ "$1" != -- ]; do environment+=("$1") && shift; done
    shift
    copy_source "$tree"
    bash "$source_dir/packaging/debian-release.sh" "$tree" >"$out/$name.log"
    if ! (cd "$tree" && env "${environment[@]}" dpkg-buildpackage "$@" >>"$out/$name.log" 2>&1)
    then
        tail -n 60 "$out/$name.log" >&2
        fail "dpkg-buildpackage (build $name) failed; its log is $out/$name.log"
    fi
}
build a "$out/a/stavlunda" DEB_BUILD_OPTIONS="parallel=$jobs" TZ=UTC LC_ALL=C.UTF-8 \
    bash -c 'umask 022 && exec "$@"' umask -- -us -uc -b
# Build b is the one docs/school.md gives for a school's own build, its options as written there
# (Debian 12's dpkg-buildpackage takes the profile only as -Pnocheck); apt-get build-dep, as it
# is written there too, must find every Build-Depends for the profile here.
(cd "$source_dir" && apt-get build-dep -s -P nocheck ./ >"$out/build-dep.log" 2>&1) ||
    { cat "$out/build-dep.log" >&2; fail "apt-get build-dep -P nocheck ./"; }
build b "$out/b/elsewhere/deeper/source" DEB_BUILD_OPTIONS="parallel=$jobs" TZ=Asia/Tokyo \
    LC_ALL=C bash -c 'umask 002 && exec "$@"' umask -- -us -uc -b -Pnocheck

changes=$(ls "$out"/a/*.changes)
# Build a ran the suites; build b built none.
grep -qE '^[0-9]+% tests passed, 0 tests failed' "$out/a.log" || fail "build a ran no suites"
grep -q 'tests passed' "$out/b.log" && fail "build b (nocheck) ran suites"

# The same bytes from both builds.
packages=0
for deb in "$out"/a/*.deb; do
    name=$(basename "$deb")
    other=$out/b/elsewhere/deeper/$name
    [ -f "$other" ] || fail "build b made no $name"
    if ! cmp -s "$deb" "$other"; then
        mkdir -p "$out/differ/a" "$out/differ/b"
        dpkg-deb -R "$deb" "$out/differ/a/$name" && dpkg-deb -R "$other" "$out/differ/b/$name"
        diff -rq "$out/differ/a/$name" "$out/differ/b/$name" >&2 || true
        fail "the two builds of $name differ (unpacked in $out/differ)"
    fi
    cp "$deb" "$out/"
    packages=$((packages + 1))
done
[ "$packages" -eq 2 ] || fail "expected the package and its -dbgsym package, found $packages"
cp "$changes" "${changes%.changes}.buildinfo" "$out/"

# lintian: no error, no warning (debian/*lintian-overrides explain the overrides).
lintian --fail-on error,warning --allow-root "$changes" >"$out/lintian.log" 2>&1 ||
    { cat "$out/lintian.log" >&2; fail "lintian on $(basename "$changes")"; }

# Hardening: blhc reads the build log for the flags on every command (--debian: Debian's GCC
# makes position-independent executables without a flag). The progress lines that parallel
# make prints before the commands it interleaves are not commands.
blhc --debian --all --ignore-line '^\[ *[0-9]+%\] (Building|Linking) CXX .*' "$out/a.log" >&2 ||
    fail "blhc: a build command lacks dpkg-buildflags' hardening flags"
program=$out/root/usr/lib/stavlunda/stavlunda
deb=$(ls "$out"/stavlunda_*.deb)
dpkg-deb -x "$deb" "$out/root"
hardening-check "$program" >"$out/hardening.log" 2>&1 || true
cat "$out/hardening.log"
# What hardening-check cannot see, or asks of another kind of machine, is no failure:
# - "unknown": no function with a stack frame large enough for stack clash probes;
# - Fortify "only unprotected functions": blhc shows -D_FORTIFY_SOURCE=2 on every compile; the
#   calls left write into buffers whose size the compiler cannot know, or has proved large
#   enough;
# - control flow integrity where the C library's start files carry no CET mark (Debian 12 and
#   13 on amd64): however the program is compiled (-fcf-protection, where dpkg-buildflags
#   gives it), the linker cannot mark it then;
# - branch protection, AArch64's, on any other machine.
start_files=$(gcc -print-file-name=Scrt1.o)
marked=$(readelf -n "$start_files" | grep -c 'IBT' || true)
arch=$(dpkg --print-architecture)
while IFS= read -r line; do
    case $line in
    *": yes"* | *": unknown"* | "$program:") ;;
    *"Fortify Source functions: no, only unprotected functions found!"*) ;;
    *"Control flow integrity: no"*) [ "$marked" -eq 0 ] || fail "hardening-check: $line" ;;
    *"Branch Protection: no"*) [ "$arch" != arm64 ] || fail "hardening-check: $line" ;;
    $'\t'unprotected:*) ;;
    *) fail "hardening-check: $line" ;;
    esac
done <"$out/hardening.log"

# Named after the release: 1.0.0-1~deb12u1 for bookworm on Debian 12, wherever it shows.
release=$(. /etc/os-release && echo "${VERSION_ID:-}")
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
base_version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
version=$base_version
distribution=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Distribution)
if [ -n "$release" ]; then
    version=$base_version~deb${release}u1 distribution=$codename
fi
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
    fail "the package's version is $(dpkg-deb -f "$deb" Version), not $version"
[ "$(basename "$changes")" = "stavlunda_${version}_$arch.changes" ] ||
    fail "the .changes is $(basename "$changes"), not stavlunda_${version}_$arch.changes"
[ -f "${changes%.changes}.buildinfo" ] || fail "no .buildinfo beside $(basename "$changes")"
for file in "$changes" "${changes%.changes}.buildinfo"; do
    grep -qx "Version: $version" "$file" || fail "$(basename "$file") is not for $version"
done
grep -qx "Distribution: $distribution" "$changes" ||
    fail "the .changes is for $(sed -n 's/^Distribution: //p' "$changes"), not $distribution"
shipped=$(zcat "$out/root/usr/share/doc/stavlunda/changelog.Debian.gz" | head -n1)
[ "$shipped" = "stavlunda ($version) $distribution; urgency=medium" ] ||
    fail "the shipped changelog begins '$shipped'"
echo "built $(basename "$deb") twice, the same bytes; lintian clean"
