#!/usr/bin/env bash
# Debian's own checks of the package, each on a minimal system made afresh from the release's
# archive, where a dependency the package forgets to name shows (this computer has every
# package the suites need):
# - piuparts: installing and purging the package (with its -dbgsym package) leaves the system
#   as it was, with no broken link and no process left running; and installing an older build
#   from an archive, upgrading to this one and purging does too;
# - autopkgtest: the tests in debian/tests (the installed program's practice round and a
#   teacher's save of the shared list), with their Depends installed by autopkgtest itself.
# Both start from one base system, made with debootstrap from this computer's mirror and kept
# in CACHE_DIR (a week at most, as the archive moves on), so that a run again is quicker.
#
# usage: debian_checks.sh PACKAGES_DIR SOURCE_DIR WORK_DIR [CACHE_DIR [SUITE]]
# PACKAGES_DIR holds stavlunda_*.deb and stavlunda-dbgsym_*.deb (build_deb.sh's output);
# CACHE_DIR defaults to WORK_DIR/../debian-checks-cache, SUITE to this system's release.
# Needs root (debootstrap, chroot); exits 77 (skipped) without it. autopkgtest's testbed also
# needs mount and PID namespaces; where they are missing (inside a chroot) only piuparts runs.
set -euo pipefail
packages=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
work=$3
cache=${4:-$work/../debian-checks-cache}
suite=${5:-$(. /etc/os-release && echo "${VERSION_CODENAME:-}")}
fail() { echo "FAIL (Debian's checks): $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: piuparts and autopkgtest's testbed need root"
    exit 77
fi
[ -n "$suite" ] || fail "this system names no release (VERSION_CODENAME in /etc/os-release)"
for tool in piuparts autopkgtest debootstrap deb-reversion dpkg-scanpackages; do
    command -v "$tool" >/dev/null || fail "no $tool (scripts/common.sh installs it)"
done
deb=$(ls "$packages"/stavlunda_*.deb) || fail "no package in $packages"
dbgsym=$(ls "$packages"/stavlunda-dbgsym_*.deb) || fail "no -dbgsym package in $packages"
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg --print-architecture)

mkdir -p "$work" "$cache"
work=$(cd "$work" && pwd) cache=$(cd "$cache" && pwd)
# A run that was killed may have left piuparts' chroot mounted: removing it would reach into
# whatever is mounted there.
if grep -q " $work/" /proc/mounts; then
    fail "an earlier run left mounts under $work: $(grep " $work/" /proc/mounts | cut -d' ' -f2)"
fi
rm -rf --one-file-system "$work" && mkdir -p "$work"
took() { echo "  ($1: $SECONDS s)"; SECONDS=0; }

# The mirror that serves this system's own release, from apt's sources (deb822 files, then the
# one-line format). piuparts would read only the one-line sources.list, which Debian 12 and 13
# no longer write, so it is given the mirror.
this_release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk -v release="$this_release" '
    function flush() {
        if (mirror == "" && types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " release " "))
            mirror = uri
        types = suites = uri = ""
    }
    /^[ \t]*$/ { flush(); next }
    /^Types:/ { sub(/^Types:[ \t]*/, ""); types = $0 }
    /^Suites:/ { sub(/^Suites:[ \t]*/, ""); suites = $0 }
    /^URIs:/ { uri = $2 }
    END { flush(); print mirror }')
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
    mirror=$(sed -n 's/^deb \(\[[^]]*\] \)\?\([^ ]*\) '"$this_release"' .*/\2/p' \
        /etc/apt/sources.list | head -n1)
fi
[ -n "$mirror" ] || fail "no mirror for $this_release in apt's sources"

# ---- The base system ----
# The release's main archive only, as debootstrap makes it (minbase: the essential and required
# packages, apt; /usr merged, as on every Debian 12 and 13 computer). Made again when it is
# more than a week old.
base=$cache/$suite-$arch.tar.gz
if [ -f "$base" ] && [ -n "$(find "$base" -mtime +6)" ]; then rm -f "$base"; fi
if [ ! -f "$base" ]; then
    echo "making the $suite base system from $mirror"
    root=$work/base-root
    debootstrap --variant=minbase --arch="$arch" "$suite" "$root" "$mirror" \
        >"$work/debootstrap.log" 2>&1 ||
        { tail -n 30 "$work/debootstrap.log" >&2; fail "debootstrap (log: $work/debootstrap.log)"; }
    tar -C "$root" --one-file-system -czf "$base.part" . && mv "$base.part" "$base"
    rm -rf --one-file-system "$root"
    took "base system"
fi

# ---- piuparts ----
# The older build that the upgrade starts from: the same package under a lower version,
# in a local archive that piuparts adds to the system's sources (bound into its chroot at the
# same path), so that apt installs it by name before piuparts upgrades to the package files.
# The -dbgsym package is not in that archive: the upgrade brings it in new.
echo "== piuparts ($suite)"
SECONDS=0
older=$work/older
mkdir -p "$older"
older_version=$version~older
(cd "$older" && DEBEMAIL=test@localhost DEBFULLNAME=test deb-reversion -b -v "$older_version" \
    "$deb" "An older build, for piuparts to upgrade from" >"$work/deb-reversion.log" 2>&1) ||
    { cat "$work/deb-reversion.log" >&2; fail "deb-reversion to $older_version"; }
(cd "$older" && dpkg-scanpackages . >Packages 2>"$work/dpkg-scanpackages.log") ||
    { cat "$work/dpkg-scanpackages.log" >&2; fail "dpkg-scanpackages in $older"; }
mkdir -p "$work/piuparts-tmp"
# --fail-on-broken-symlinks: /usr/lib/stavlunda/Ord.txt links to the list that the postinst
# puts in /var/lib/stavlunda. --pedantic-purge-test: a file left in /tmp fails too.
# --no-adequate: the same checks whether or not adequate is installed here.
# The ignore: Debian 13's debconf leaves its scratch folder when it configures a package, which
# Debian 13's piuparts ignores as its own, and Debian 12's, testing a Debian 13 system, not.
if ! piuparts --basetgz "$base" --distribution "$suite" --mirror "$mirror main" \
    --extra-repo "deb [trusted=yes] file://$older ./" --bindmount "$older" \
    --tmpdir "$work/piuparts-tmp" --fail-on-broken-symlinks --pedantic-purge-test \
    --no-adequate --ignore=/var/cache/debconf/tmp.ci/ --log-file "$work/piuparts.log" \
    "$deb" "$dbgsym" >/dev/null 2>&1; then
    grep -v ' DEBUG: ' "$work/piuparts.log" | grep -A 12 -E 'ERROR:' | head -n 60 >&2 ||
        tail -n 40 "$work/piuparts.log" >&2
    fail "piuparts (log: $work/piuparts.log)"
fi
# Both tests ran and passed: piuparts skips the upgrade silently when apt does not know the
# package, and the upgrade went from the older build to this one.
grep -q 'PASS: Installation and purging test\.' "$work/piuparts.log" ||
    fail "piuparts did not pass the install and purge test"
grep -q 'PASS: Installation, upgrade and purging tests\.' "$work/piuparts.log" ||
    fail "piuparts did not pass the install, upgrade and purge test"
grep -qF "Unpacking stavlunda ($version) over ($older_version)" "$work/piuparts.log" ||
    fail "piuparts did not upgrade stavlunda from $older_version to $version"
took "piuparts: install and purge; install $older_version, upgrade, purge"

# ---- autopkgtest ----
echo "== autopkgtest ($suite)"
if ! unshare --mount --propagation private --pid --fork true 2>/dev/null; then
    echo "SKIP: autopkgtest's testbed needs mount and PID namespaces (none inside a chroot)"
    echo "1 passed, 0 failed, 1 skipped"
    exit 0
fi
# The source tree as a clean clone has it (what git tracks and new files it does not ignore),
# so that autopkgtest copies the tests and their helpers, not this checkout's build folders.
tree=$work/source/stavlunda
mkdir -p "$tree"
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do
            if [ -e "$file" ] || [ -L "$file" ]; then printf '%s\0' "$file"; fi
        done | xargs -0 cp -P --parents -t "$tree")
else
    tar -C "$source_dir" --exclude=./build --exclude=./.git --exclude='./obj-*' -cf - . |
        tar -C "$tree" -xf -
fi
# The testbed: the base system unpacked afresh, driven by autopkgtest's chroot server, which
# Debian 12's autopkgtest and 13's both have. It runs each command through chroot(8) and needs
# nothing more of the kernel; the unshare server, the other that needs no daemon or machine,
# runs in a user namespace, which the kernel refuses inside a chroot, and maps subordinate ids
# from /etc/subuid, which need not list root. What chroot does not isolate comes from here: a
# mount namespace of its own, where the testbed's /proc, /dev/pts, /dev/shm and /sys are
# mounted, and a PID namespace, whose end ends every process a test left, so that nothing of the
# testbed outlives the run. The testbed is removed afterwards. Its apt installs the tests'
# Depends from the mirror, as on a computer. (The null server, this computer itself, would find
# every Depends installed already.)
testbed=$work/testbed
mkdir -p "$testbed"
tar -C "$testbed" -xzf "$base"
cp /etc/resolv.conf "$testbed/etc/resolv.conf"
status=0
unshare --mount --propagation private --pid --fork --ipc --uts bash -euo pipefail -s \
    "$testbed" "$work" "$deb" "$tree" <<'INSIDE' || status=$?
testbed=$1 work=$2 deb=$3 tree=$4
mount -t proc proc "$testbed/proc"
mount --rbind /sys "$testbed/sys"
mkdir -p "$testbed/dev/pts" "$testbed/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$testbed/dev/pts"
ln -sfT pts/ptmx "$testbed/dev/ptmx"
mount -t tmpfs tmpfs "$testbed/dev/shm"
autopkgtest --output-dir "$work/autopkgtest" --summary-file="$work/autopkgtest.summary" \
    --timeout-test=600 --timeout-install=1800 "$deb" "$tree/" -- chroot "$testbed" \
    >"$work/autopkgtest.log" 2>&1
INSIDE
if grep -q " $testbed" /proc/mounts; then
    fail "the testbed is still mounted at $testbed"
fi
rm -rf --one-file-system "$testbed"
if [ "$status" -ne 0 ]; then
    tail -n 60 "$work/autopkgtest.log" >&2
    fail "autopkgtest exited with $status (log: $work/autopkgtest.log)"
fi
# The one test ran and passed (a skipped test also lets autopkgtest exit 2, not 0).
{ grep -qxE 'practice +PASS' "$work/autopkgtest.summary" &&
    [ "$(wc -l <"$work/autopkgtest.summary")" -eq 1 ]; } ||
    fail "autopkgtest's summary: $(cat "$work/autopkgtest.summary")"
took "autopkgtest"
echo "2 passed, 0 failed"
