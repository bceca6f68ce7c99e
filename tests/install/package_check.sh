#!/usr/bin/env bash
# The Debian package without installing it: its fields, its files, and its
# programs run from where dpkg-deb -x puts them: tandorctl against the
# simulated controller, Sedrake's start-up with the package's own library,
# the example program built with the package's CMake files.
#
#   package_check.sh DEB
set -euo pipefail
deb=$1
source "$(dirname "$0")/common.sh"
unset LD_LIBRARY_PATH

[[ $(dpkg-deb --field "$deb" Package) == tandor ]] || fail "package name"
depends=$(dpkg-deb --field "$deb" Depends)
depends_on=$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}')
for needed in libc6 libstdc++6 libqt5widgets5 libqt5gui5 libqt5core5a libqt5serialport5; do
  grep -qxF "$needed" <<<"$depends_on" || fail "Depends lacks $needed: $depends"
done
! grep -qxF tandor <<<"$depends_on" || fail "depends on itself: $depends"

root=$work/root
dpkg-deb -x "$deb" "$root"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=$root/usr/lib/$multiarch
for path in usr/bin/Sedrake usr/bin/tandorctl usr/bin/controller-sim \
            "usr/lib/$multiarch/libTandor.so.1.2.0" usr/include/tandor.h \
            "usr/lib/$multiarch/pkgconfig/tandor.pc" "usr/lib/$multiarch/cmake/Tandor/TandorConfig.cmake" \
            usr/share/doc/tandor/copyright usr/share/doc/tandor/changelog.gz \
            usr/share/applications/sedrake.desktop usr/share/icons/hicolor/64x64/apps/sedrake.png \
            usr/share/man/man1/tandorctl.1.gz usr/share/bash-completion/completions/tandorctl; do
  [[ -e $root/$path ]] || fail "package lacks /$path"
done
[[ $(readlink "$lib/libTandor.so.1") == libTandor.so.1.2.0 ]] || fail "libTandor.so.1 link"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -qx './shlibs' || fail "no shlibs control file"
# The symbols file names exactly the library's exports.
symbols=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./symbols | sed -n 's/^ \([a-z_]*\)@Base .*/\1/p')
exports=$(sort "$(dirname "$0")/../unit/exports.txt")
[[ $symbols == "$exports" ]] || fail "symbols file differs from the exports: $(diff <(echo "$exports") <(echo "$symbols"))"

status=$("$root/usr/bin/tandorctl" --simulate status) || fail "tandorctl --simulate status"
[[ $status == $'dist 8\nlot 300\nlux 3000\nsaved 0' ]] || fail "tandorctl --simulate status printed: $status"
sedrake_starts "$root/usr/bin/Sedrake" "$lib/libTandor.so.1"

# The package's CMake package, moved with it, builds the example.
examples=$(dirname "$0")/../../examples
cmake -S "$examples" -B "$work/example" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null || fail "configure the example"
cmake --build "$work/example" >/dev/null || fail "build the example"
start_sim "$root/usr/bin/controller-sim"
out=$("$work/example/read_settings" "$port") || fail "example against the package's library: $out"
grep -qx 'lux threshold: 3000' <<<"$out" || fail "example printed: $out"
echo "package: $(basename "$deb") runs from its extracted tree"
