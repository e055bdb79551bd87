# Shared by scripts/run, scripts/test and scripts/package: installs what is
# missing, builds.
# Sourced, not run.

OXLI_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OXLI_BUILD="$OXLI_ROOT/build"

# Debian packages that building and running the program need.
OXLI_PROGRAM_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libboost1.81-dev libicu-dev libsqlite3-dev libssl-dev
)
# What the tests and the benchmarks need besides.
OXLI_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool openbox x11-utils
  clang libclang-rt-14-dev
  valgrind
  fonts-dejavu-core
  chromium chromium-driver python3-selenium nodejs
  systemd man-db
)
# What making the Debian package needs besides (cpack finds the libraries
# the program links with dpkg-shlibdeps, which needs file; lintian checks
# the package).
OXLI_PACKAGE_PACKAGES=(dpkg-dev file lintian)

# axe-core, which the page's browser tests run inside the page, from npm
# into a folder of the checkout that git ignores.
OXLI_AXE_VERSION=4.11.1
OXLI_NPM_FOLDER="$OXLI_ROOT/.cache/npm"

# Installs every package the build, the tests and the benchmarks need, and
# those named.
oxli_install_missing() {
  oxli_install_packages "${OXLI_PROGRAM_PACKAGES[@]}" \
    "${OXLI_TEST_PACKAGES[@]}" "$@"
  oxli_install_axe
}

oxli_install_axe() {
  local installed="$OXLI_NPM_FOLDER/node_modules/axe-core/package.json"
  if [ -f "$installed" ] &&
      grep -q "\"version\": \"$OXLI_AXE_VERSION\"" "$installed"; then
    return 0
  fi
  # A Node.js from outside Debian brings its own npm, which Debian's npm
  # package would conflict with.
  command -v npm >/dev/null || oxli_install_packages npm
  npm install --prefix "$OXLI_NPM_FOLDER" --no-audit --no-fund \
    --loglevel=error "axe-core@$OXLI_AXE_VERSION"
}

# Installs those of the packages named that are missing.
oxli_install_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
        grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q \
    --no-install-recommends "${missing[@]}"
}

# Configures build/ with the cmake arguments given, and builds.
oxli_build() {
  cmake -S "$OXLI_ROOT" -B "$OXLI_BUILD" -G Ninja "$@" >/dev/null
  cmake --build "$OXLI_BUILD"
}

# Builds the program alone in build/; a build/ configured before keeps its
# settings (with the tests, if scripts/test made it), a new one leaves them
# out.
oxli_build_program() {
  local settings=()
  [ -f "$OXLI_BUILD/CMakeCache.txt" ] || settings=(-DBUILD_TESTING=OFF)
  cmake -S "$OXLI_ROOT" -B "$OXLI_BUILD" -G Ninja "${settings[@]}" >/dev/null
  cmake --build "$OXLI_BUILD" --target oxli
}
