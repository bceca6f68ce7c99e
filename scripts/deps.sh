# Shared by the project's scripts: the Debian packages the build and the
# tests need, and an installer that only acts when one is missing.
# Source it; it does not run anything by itself.

# doxygen: the API reference from tandor.h, built with the rest.
TANDOR_DEPS=(build-essential cmake libgtest-dev libbenchmark-dev python3 qtbase5-dev doxygen)
# libcli11-dev: tandorctl's option parser (header-only; the MinGW build
# takes the same headers).
TANDOR_DEPS+=(libcli11-dev)
# libssl-dev: TLS for the network ports (tls://, rfc2217+tls://) on Linux.
TANDOR_DEPS+=(libssl-dev)
# The Python package's tests and type check (python/).
TANDOR_DEPS+=(python3-pytest mypy)
# The Debian packages (scripts/package): debhelper with dh-python and
# pybuild's PEP 517 plugin (the Python module built offline with Debian's
# own tooling), git for the copy of the sources it builds in, lintian to
# check the result.
PACKAGE_DEPS=(dpkg-dev debhelper dh-python pybuild-plugin-pyproject python3-setuptools python3-wheel git lintian)
# Qt 5 for MinGW-w64 from Debian's source (scripts/build-qt-windows), and
# Sedrake.exe run under Wine on a private X display with Wine's own fonts.
QT_WINDOWS_DEPS=(mingw-w64 g++-mingw-w64-x86-64-posix dpkg-dev make perl python3 xz-utils)
SEDRAKE_WINDOWS_DEPS=(wine wine64 xvfb xauth fonts-wine)
# The Windows installer (scripts/package-windows): wixl builds the MSI from
# its WiX source.
INSTALLER_DEPS=(wixl)
# The installation checks (pkg-config for the example) and the Qt 6 build of
# the desktop tool (uic comes with qt6-base-dev-tools).
INSTALL_TEST_DEPS=(pkg-config qt6-base-dev qt6-base-dev-tools)
# Ports behind a serial device server: the tests and benchmarks serve
# controller-sim through ser2net; pyserial is the benchmarks' peer.
NET_TEST_DEPS=(ser2net python3-serial)

# install_deps PKG...: apt-get install those not yet installed, quietly.
install_deps() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [[ ${#missing[@]} -eq 0 ]] && return 0
  local sudo=()
  [[ $(id -u) -ne 0 ]] && sudo=(sudo)
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
