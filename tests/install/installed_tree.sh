#!/usr/bin/env bash
# The installation as its users get it: `cmake --install` into a scratch
# prefix; the files there; the programs run from it without any ld.so
# setup; and the example program built against it, once through
# pkg-config and once through find_package, run against the installed
# controller-sim.
#
#   installed_tree.sh BUILD_DIR EXAMPLES_DIR LIBDIR WITH_TOOL
set -euo pipefail
build=$1 examples=$2 libdir=$3 with_tool=$4
source "$(dirname "$0")/common.sh"
unset LD_LIBRARY_PATH

prefix=$work/prefix
config=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt" | tr '[:upper:]' '[:lower:]')
config=${config:-noconfig}
cmake --install "$build" --prefix "$prefix" >/dev/null

# kind path [link target]: x program, f file, l symbolic link
expected=(
  "x bin/tandorctl"
  "x bin/controller-sim"
  "f $libdir/libTandor.so.1.2.0"
  "l $libdir/libTandor.so.1 libTandor.so.1.2.0"
  "l $libdir/libTandor.so libTandor.so.1"
  "f include/tandor.h"
  "f $libdir/pkgconfig/tandor.pc"
  "f $libdir/cmake/Tandor/TandorConfig.cmake"
  "f $libdir/cmake/Tandor/TandorConfigVersion.cmake"
  "f $libdir/cmake/Tandor/TandorTargets.cmake"
  "f $libdir/cmake/Tandor/TandorTargets-$config.cmake"
  "f share/man/man1/tandorctl.1.gz"
  "f share/man/man1/controller-sim.1.gz"
  "f share/bash-completion/completions/tandorctl"
  "f share/doc/tandor/LICENSE"
)
if [[ $with_tool == ON ]]; then
  expected+=(
    "x bin/Sedrake"
    "f share/sedrake/mainico.png"
    "f share/sedrake/veltora.png"
    "f share/sedrake/mainico@2x.png"
    "f share/sedrake/veltora@2x.png"
    "f share/applications/sedrake.desktop"
    "f share/icons/hicolor/64x64/apps/sedrake.png"
    "f share/man/man1/Sedrake.1.gz"
  )
fi
for entry in "${expected[@]}"; do
  read -r kind path target <<<"$entry"
  file=$prefix/$path
  case $kind in
    x) [[ -f $file && -x $file ]] || fail "no program $path" ;;
    f) [[ -f $file && ! -L $file ]] || fail "no file $path" ;;
    l) [[ -L $file && $(readlink "$file") == "$target" ]] || fail "$path is not a link to $target" ;;
  esac
done
# The API reference, a folder of doxygen's HTML, comes with doxygen.
if command -v doxygen >/dev/null; then
  [[ -f $prefix/share/doc/tandor/html/index.html ]] || fail "no API reference share/doc/tandor/html/index.html"
fi
extra=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort | grep -v '^share/doc/tandor/html/' |
  grep -vxF -f <(printf '%s\n' "${expected[@]}" | cut -d' ' -f2) || true)
[[ -z $extra ]] || fail "installed beyond the list: $extra"

soname=$(objdump -p "$prefix/$libdir/libTandor.so.1.2.0" | sed -n 's/^ *SONAME *//p')
[[ $soname == libTandor.so.1 ]] || fail "soname is '$soname'"

# tandorctl finds the library through its RUNPATH and the simulator beside it.
status=$("$prefix/bin/tandorctl" --simulate status) || fail "installed tandorctl --simulate status"
[[ $status == $'dist 8\nlot 300\nlux 3000\nsaved 0' ]] || fail "installed tandorctl --simulate status printed: $status"

# The example, built against the installed tree only.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[[ $(pkg-config --modversion tandor) == 1.2.0 ]] || fail "pkg-config version $(pkg-config --modversion tandor)"
pc_libdir=$(pkg-config --variable=libdir tandor)
[[ $(realpath "$pc_libdir") == $(realpath "$prefix/$libdir") ]] || fail "pkg-config libdir $pc_libdir"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror "$examples/read_settings.c" $(pkg-config --cflags --libs tandor) \
  -Wl,-rpath,"$pc_libdir" -o "$work/read_settings_pc" || fail "pkg-config build of the example"

cmake -S "$examples" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" \
  >/dev/null || fail "find_package configure of the example"
found=$(sed -n 's/^Tandor_DIR:PATH=//p' "$work/example/CMakeCache.txt")
[[ $(realpath "$found") == $(realpath "$prefix/$libdir/cmake/Tandor") ]] || fail "find_package found $found"
cmake --build "$work/example" >/dev/null || fail "find_package build of the example"

start_sim "$prefix/bin/controller-sim"
"$prefix/bin/tandorctl" -p "$port" set dist 5 set lot 600 set lux 1500 || fail "tandorctl set"
for program in "$work/read_settings_pc" "$work/example/read_settings"; do
  out=$("$program" "$port" 9600) || fail "$program $port exited with $?"
  settings=$(grep -E '^[a-z -]+: [0-9]+$' <<<"$out" || true)
  [[ $settings == $'distance: 5\nlight-on time: 600\nlux threshold: 1500' ]] ||
    fail "$program printed: $out"
done

# Its failures, with their reasons and exit codes.
rc=0
err=$("$work/example/read_settings" "$work/no-such-port" 2>&1 >/dev/null) || rc=$?
[[ $rc == 1 && $err == "read_settings: cannot open $work/no-such-port at 9600 baud" ]] ||
  fail "missing port: exit $rc, $err"
start_sim "$prefix/bin/controller-sim" --no-answer
rc=0
err=$("$work/example/read_settings" "$port" 2>&1 >/dev/null) || rc=$?
[[ $rc == 3 && $err == "read_settings: distance: the controller did not answer
read_settings: light-on time: the controller did not answer
read_settings: lux threshold: the controller did not answer" ]] || fail "silent controller: exit $rc, $err"

if [[ $with_tool == ON ]]; then
  sedrake_starts "$prefix/bin/Sedrake" "$prefix/$libdir/libTandor.so.1"
fi
echo "installed tree: ${#expected[@]} files, example built both ways and run"
