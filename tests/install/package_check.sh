#!/usr/bin/env bash
# The Debian packages without installing them: each one's dependencies and
# files, and the set extracted by dpkg-deb -x into one throwaway root, run
# from there: tandorctl against the simulated controller, Sedrake's
# start-up with the package's own library, the example program built
# through pkg-config and through the CMake package, and the Python module
# with its provisioning example.
#
#   package_check.sh DEB...
set -euo pipefail
source "$(dirname "$0")/common.sh"
unset LD_LIBRARY_PATH PYTHONPATH TANDOR_LIBRARY
here=$(cd "$(dirname "$0")" && pwd)

declare -A deb_of=()
for deb in "$@"; do
  deb_of[$(dpkg-deb --field "$deb" Package)]=$deb
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
ma=usr/lib/$multiarch
python_dir=usr/lib/python3/dist-packages

# package | needed in Depends | never in Depends | files
packages=(
  "libtandor1|libc6|libtandor1 libqt5core5a|$ma/libTandor.so.1.2.0 $ma/libTandor.so.1"
  "libtandor-dev|libtandor1||usr/include/tandor.h $ma/libTandor.so $ma/pkgconfig/tandor.pc
    $ma/cmake/Tandor/TandorConfig.cmake usr/share/doc/libtandor-dev/examples/read_settings.c
    usr/share/doc/libtandor-dev/html/index.html usr/share/doc-base/libtandor-dev.libtandor-api"
  "tandorctl|libtandor1 libc6 libstdc++6|tandorctl libqt5core5a libqt5widgets5 libqt5gui5 libqt5serialport5|usr/bin/tandorctl
    usr/share/man/man1/tandorctl.1.gz usr/share/bash-completion/completions/tandorctl"
  "sedrake|libtandor1 libc6 libstdc++6 libqt5widgets5 libqt5gui5 libqt5core5a|sedrake libqt5serialport5|usr/bin/Sedrake
    usr/share/applications/sedrake.desktop usr/share/icons/hicolor/64x64/apps/sedrake.png
    usr/share/sedrake/mainico.png usr/share/sedrake/veltora.png usr/share/man/man1/Sedrake.1.gz"
  "controller-sim|libc6|controller-sim libtandor1|usr/bin/controller-sim usr/share/man/man1/controller-sim.1.gz"
  "python3-tandor|python3:any libtandor1|python3-tandor|$python_dir/tandor/__init__.py
    $python_dir/tandor/py.typed usr/share/doc/python3-tandor/examples/provision.py"
)
root=$work/root
listed=$work/files
: >"$listed"
for entry in "${packages[@]}"; do
  IFS='|' read -r package needed never files <<<"$entry"
  deb=${deb_of[$package]:-}
  [[ -n $deb ]] || fail "no package $package among: $*"
  depends_on=$(dpkg-deb --field "$deb" Depends | tr ',|' '\n\n' | awk '{print $1}')
  for name in $needed; do
    grep -qxF "$name" <<<"$depends_on" || fail "$package: Depends lacks $name: $depends_on"
  done
  for name in $never; do
    ! grep -qxF "$name" <<<"$depends_on" || fail "$package must not depend on $name"
  done
  dpkg-deb -x "$deb" "$root"
  for path in $files "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz"; do
    dpkg-deb -c "$deb" | awk '{print $6}' | grep -qxF "./$path" || fail "$package lacks /$path"
  done
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' >>"$listed"
done
# dpkg refuses to install two packages that hold the same file.
shared=$(sort "$listed" | uniq -d)
[[ -z $shared ]] || fail "files in two packages: $shared"
# The API reference is a development file, in no other package.
reference=$(grep '^\./usr/share/doc/.*/index\.html$' "$listed" || true)
[[ $reference == ./usr/share/doc/libtandor-dev/html/index.html ]] ||
  fail "the API reference is elsewhere too: $reference"

lib=$root/$ma
[[ $(readlink "$lib/libTandor.so.1") == libTandor.so.1.2.0 ]] || fail "libTandor.so.1 link"
control() { dpkg-deb --ctrl-tarfile "${deb_of[libtandor1]}" | tar -xO "./$1"; }
[[ $(control shlibs) == "libTandor 1 libtandor1 (>= 1.2.0)" ]] || fail "shlibs file: $(control shlibs)"
control triggers | grep -qx "activate-noawait ldconfig" || fail "no ldconfig trigger: $(control triggers)"
# The symbols file names exactly the library's exports.
symbols=$(control symbols | sed -n 's/^ \([a-z_]*\)@Base .*/\1/p')
exports=$(sort "$here/../unit/exports.txt")
[[ $symbols == "$exports" ]] || fail "symbols file differs from the exports: $(diff <(echo "$exports") <(echo "$symbols"))"

status=$("$root/usr/bin/tandorctl" --simulate status) || fail "tandorctl --simulate status"
[[ $status == $'dist 8\nlot 300\nlux 3000\nsaved 0' ]] || fail "tandorctl --simulate status printed: $status"
sedrake_starts "$root/usr/bin/Sedrake" "$lib/libTandor.so.1"

# The example as the development package ships it, built both ways against
# the extracted files only.
examples=$root/usr/share/doc/libtandor-dev/examples
cmake -S "$examples" -B "$work/example" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null || fail "configure the example"
found=$(sed -n 's/^Tandor_DIR:PATH=//p' "$work/example/CMakeCache.txt")
[[ $(realpath "$found") == $(realpath "$lib/cmake/Tandor") ]] || fail "find_package found $found"
cmake --build "$work/example" >/dev/null || fail "build the example"
# tandor.pc names /usr: pointed at the throwaway root instead.
pc=(pkg-config --define-variable=prefix="$root/usr")
export PKG_CONFIG_PATH=$lib/pkgconfig
[[ $("${pc[@]}" --modversion tandor) == 1.2.0 ]] || fail "pkg-config version"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror "$examples/read_settings.c" $("${pc[@]}" --cflags --libs tandor) \
  -Wl,-rpath,"$lib" -o "$work/read_settings_pc" || fail "pkg-config build of the example"
start_sim "$root/usr/bin/controller-sim"
for program in "$work/example/read_settings" "$work/read_settings_pc"; do
  out=$("$program" "$port") || fail "$program against the package's library: $out"
  grep -qx 'lux threshold: 3000' <<<"$out" || fail "$program printed: $out"
done

# The Python module, from an empty folder so that no source tree is near:
# it asks the system's loader for the library by name, as on an installed
# system (here pointed at the extracted tree), never a folder near itself.
package_version=$(dpkg-deb --field "${deb_of[python3-tandor]}" Version)
mkdir "$work/py"
cd "$work/py"
export PYTHONPATH=$root/$python_dir PYTHONDONTWRITEBYTECODE=1 LD_LIBRARY_PATH=$lib
loaded=$(/usr/bin/python3 -c 'import tandor, tandor._native as n; n.library(); print(tandor.__file__, tandor.__version__)
print(*sorted({l.split()[-1] for l in open("/proc/self/maps") if "libTandor" in l}))') ||
  fail "python3 -c 'import tandor' from python3-tandor"
# The version from the package's metadata: the project's.
[[ $loaded == "$root/$python_dir/tandor/__init__.py 1.2.0"$'\n'"$(realpath "$lib/libTandor.so.1")" ]] ||
  fail "the module or the library came from elsewhere: $loaded"
# The module's metadata carries the packages' version.
python_version=$(/usr/bin/python3 -c 'import importlib.metadata as m; print(m.version("tandor"))') ||
  fail "no metadata for the module tandor in python3-tandor"
[[ $python_version == "$package_version" ]] ||
  fail "the module says version $python_version, python3-tandor $package_version"
out=$(/usr/bin/python3 "$root/usr/share/doc/python3-tandor/examples/provision.py" "$port" --dist 5 --lot 600 \
  --lux 1500 --save) || fail "provision.py against controller-sim: $out"
[[ $(tail -n 1 <<<"$out") =~ ^"$port: OK (dist 5, lot 600, lux 1500, saved) "[0-9.]+" s"$ ]] ||
  fail "provision.py printed: $out"
echo "packages: ${#packages[@]} extracted into one root, each one's programs run from it"
