# Shared by scripts/run and scripts/test: installs what is missing, builds.
# Sourced, not run.

OXLI_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
OXLI_BUILD="$OXLI_ROOT/build"

# Debian packages the build, the tests and the benchmarks need.
OXLI_PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libboost1.81-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool openbox x11-utils
  clang libclang-rt-14-dev
  valgrind
  fonts-dejavu-core
  chromium chromium-driver python3-selenium
)

oxli_install_missing() {
  local missing=()
  local package
  for package in "${OXLI_PACKAGES[@]}" "$@"; do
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

oxli_build() {
  cmake -S "$OXLI_ROOT" -B "$OXLI_BUILD" -G Ninja "$@" >/dev/null
  cmake --build "$OXLI_BUILD"
}
