# Shared by scripts/run and scripts/test: installs Debian packages and builds a preset.
# shellcheck shell=bash

STAVLUNDA_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# What building needs, and what the program needs at run time.
STAVLUNDA_BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev)
STAVLUNDA_RUNTIME_PACKAGES=(qt6-qpa-plugins qt6-translations-l10n fonts-liberation)
# What the test suite needs beyond that: a real X server for the end-to-end tests, input and
# screenshots in it, clang with its sanitizer runtimes for the fuzz target, and the tools
# that validate and build the desktop metadata and the Debian package.
STAVLUNDA_TEST_PACKAGES=(xvfb xauth xdotool x11-xkb-utils x11-utils imagemagick clang
    libclang-rt-14-dev desktop-file-utils appstream lintian dpkg-dev adduser)

# Installs those of the given packages that are not installed yet: as root through apt-get,
# otherwise through sudo. Does nothing when all are present.
install_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    local as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "Stavlunda needs these Debian packages: ${missing[*]}" >&2
            echo "Install them as root (apt-get install ${missing[*]}) and run this again." >&2
            exit 1
        fi
        as_root=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    "${as_root[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}"
}

# Configures (once) and builds the given preset incrementally.
build_preset() {
    local preset=$1
    cd "$STAVLUNDA_ROOT" || exit 1
    if [ ! -f "build/$preset/build.ninja" ]; then
        cmake --preset "$preset"
    fi
    cmake --build --preset "$preset"
}
