# Shared by the scripts that test under Wine (test-windows,
# test-sedrake-windows, test-installer-windows): a private headless Wine prefix kept warm,
# controller-sim on COM ports, ser2net in front of some, the test run, and
# the clean-up when the script ends. Source it; it runs nothing by itself.
#
#   wine_linux_build DIR                 the Linux build with controller-sim
#                                        (and tandor_ser2net for ser2net)
#   wine_setup PREFIX WORK               the prefix (created once), a fresh
#                                        WORK folder for logs
#   wine_sim COM OPTION...               a simulator on COM (COM5 and up)
#   wine_alias COM OTHER                 COM leads to OTHER's simulator too
#   wine_register COM...                 listed where Windows lists its ports
#   wine_ser2net SPEC...                 raw:COM, telnet:COM, tls:COM, ... -> wine_urls
#   wine_run SECONDS PROGRAM ARG...      a Windows program, stopped after SECONDS
#   wine_ctest SECONDS DIR CTEST_ARG...  ctest under Wine, see below
#   wine_package                         the Windows zip -> wine_zip
#   wine_sedrake_drive                   the window's test drive -> wine_drive

# wine_linux_build DIR: the Linux build whose programs serve the COM ports.
wine_linux_build() {
  wine_linux_build=$1
  [[ -x $wine_linux_build/bin/controller-sim ]] ||
    { echo "wine.sh: no $wine_linux_build/bin/controller-sim; build the Linux tree first" >&2; exit 1; }
}

# wine_setup PREFIX WORK: a private 64-bit prefix in PREFIX, created once
# (about 12 s), with no display and no Mono or Gecko prompts; its server
# kept running (a warm start costs about 80 ms, a cold one 1.5 s) and
# Wine's services started (about 3 s) before any test's time limit runs.
# WORK: a fresh folder for the logs.
wine_setup() {
  export WINEPREFIX=$1 WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wine_work=$2
  wine_devices=$WINEPREFIX/dosdevices
  wine_pids=() wine_links=() wine_registered=()
  if [[ ! -f $WINEPREFIX/system.reg ]]; then
    echo "-- creating the Wine prefix"
    timeout -k 5 120 wineboot -i >/dev/null 2>&1
    timeout -k 5 120 wineserver -w
  fi
  rm -rf "$wine_work"
  mkdir -p "$wine_work"
  wine_work=$(realpath "$wine_work")
  trap wine_cleanup EXIT
  trap 'exit 130' INT TERM
  # Wine maps the machine's serial devices to COM1 and up at every start
  # (COM1 is the console here): the simulators take COM5 and up, and COM7
  # stays unmapped for the tests of a port that leads nowhere.
  rm -f "$wine_devices/com7"
  wine_start
}

# The server kept warm. A simulator that hangs up sends wineserver, the
# pty's controlling process, a SIGHUP: it then dumps its objects to
# standard error, which goes to a file. (Exit status 2: one runs already.)
wine_start() {
  timeout -k 5 30 wineserver -p 60 2>>"$wine_work/wineserver.log" || true
  wine_run 60 cmd /c exit >/dev/null 2>&1
}

# wineserver holds the ptys as its controlling terminals: it must go before
# the simulators close them, or it floods standard error after SIGHUP.
wine_cleanup() {
  local i pid
  if ((${#wine_registered[@]})); then
    wine_run 20 reg delete 'HKLM\Software\Wine\Ports' /f >/dev/null 2>&1 || true
  fi
  timeout -k 5 20 wineserver -k 2>/dev/null || true
  # ser2net, started last, lets go of its simulators first.
  for ((i = ${#wine_pids[@]} - 1; i >= 0; i--)); do
    pid=${wine_pids[i]}
    kill "$pid" 2>/dev/null || true
    timeout -k 2 10 tail --pid="$pid" -f /dev/null || true
  done
  for i in "${wine_links[@]}"; do rm -f "$wine_devices/$i"; done
}

# wine_sim COM OPTION...: controller-sim on $wine_devices/COM (lower case,
# e.g. com5) with OPTIONs; prints which pty it serves. Its safety limit of
# 30 minutes outlasts any run; the clean-up stops it.
wine_sim() {
  local com=$1 fd pty
  shift
  exec {fd}< <(exec "$wine_linux_build/bin/controller-sim" --run-time 1800 --link "$wine_devices/$com" "$@")
  wine_pids+=($!)
  wine_links+=("$com")
  read -r -t 10 -u "$fd" pty || { echo "wine.sh: controller-sim did not start" >&2; exit 1; }
  echo "$com -> $pty $*" | sed 's/ --log [^ ]*//'
}

# wine_alias COM OTHER: COM leads to the same simulator as OTHER (e.g. a
# port above 9 that must be named \\.\COM12).
wine_alias() {
  ln -sfn "$(readlink "$wine_devices/$2")" "$wine_devices/$1"
  wine_links+=("$1")
}

# wine_register COM...: the ports show where Windows lists its ports as
# well (SERIALCOMM, the DOS device table). Wine's mount manager reads the
# registry when Wine starts: it is restarted.
wine_register() {
  local com
  for com; do
    wine_run 30 reg add 'HKLM\Software\Wine\Ports' /v "$com" /d "$(readlink "$wine_devices/${com,,}")" \
      /f >/dev/null
    wine_registered+=("$com")
  done
  timeout -k 5 20 wineserver -k || true
  timeout -k 5 20 wineserver -w
  wine_start
}

# wine_ser2net SPEC...: ser2net on 127.0.0.1 serving the simulators on the
# COM ports named (raw:com20 through a raw TCP accepter, telnet:com21
# through a Telnet COM port one; tls:, rfc2217+tls:, tls-other: and
# tls-client: the same inside TLS), by the Linux build's tandor_ser2net, which writes the same
# configuration as the Linux tests; closed names a port where nothing
# listens, silent one that accepts and says nothing. wine_urls gets one URL
# per SPEC, in order.
wine_ser2net() {
  local specs=() spec fd url
  [[ -x $wine_linux_build/bin/tandor_ser2net ]] ||
    { echo "wine.sh: no $wine_linux_build/bin/tandor_ser2net; build the Linux tree first" >&2; exit 1; }
  for spec; do
    case $spec in
      raw:* | telnet:* | tls:* | rfc2217+tls:* | tls-other:* | tls-client:*)
        specs+=("${spec%%:*}:$(readlink "$wine_devices/${spec#*:}")") ;;
      *) specs+=("$spec") ;;
    esac
  done
  exec {fd}< <(exec "$wine_linux_build/bin/tandor_ser2net" "${specs[@]}" 2>"$wine_work/ser2net.log")
  wine_pids+=($!)
  wine_urls=()
  for spec; do
    read -r -t 15 -u "$fd" url ||
      { echo "wine.sh: ser2net did not start: $(cat "$wine_work/ser2net.log")" >&2; exit 1; }
    wine_urls+=("$url")
  done
}

# wine_run SECONDS PROGRAM ARG...: PROGRAM under Wine in the prefix of
# wine_setup, stopped after SECONDS (and killed 5 s later): a Windows
# program that hangs must not hang the script.
wine_run() {
  local limit=$1
  shift
  timeout -k 5 "$limit" wine "$@"
}

# wine_ctest SECONDS DIR CTEST_ARG...: ctest in the build folder DIR, each
# run stopped after SECONDS at most. A test that ran and
# failed fails the run. Only a test whose program did not start is run once
# more, and the output says so: Wine now and then drops a process start on
# a fresh prefix. Not started means: the harness said it could not start a
# program ("run_program: CreateProcess of ... failed, error N"), or the test
# printed nothing of its own (no "Running main() from" of GoogleTest, no
# "Start testing of" of QTest).
wine_ctest() {
  local limit=$1 dir=$2 junit=$wine_work/ctest.xml unstarted
  shift 2
  (cd "$dir" && timeout -k 10 "$limit" ctest --output-on-failure --output-junit "$junit" "$@") && return 0
  unstarted=$(python3 - "$junit" <<'PY'
import re, sys, xml.etree.ElementTree as tree
failed = [case for case in tree.parse(sys.argv[1]).getroot().iter("testcase") if case.get("status") == "fail"]
for case in failed:
    out = case.findtext("system-out") or ""
    harness = re.search(r"run_program: .* failed, error \d+", out)
    started = "Running main() from" in out or "Start testing of" in out
    if not harness and started:
        sys.exit(0)  # a test that ran and failed: no second try for anyone
for case in failed:
    out = case.findtext("system-out") or ""
    harness = re.search(r"run_program: .* failed, error \d+", out)
    print("%s: %s" % (case.get("name"), harness.group(0) if harness else "its program printed nothing"))
PY
  )
  [[ -n $unstarted ]] || return 1
  echo "-- a program did not start in these tests (every other test passed); they run once more:"
  sed 's/^/   /' <<<"$unstarted"
  (cd "$dir" && timeout -k 10 "$limit" ctest --output-on-failure --rerun-failed "$@")
}

# wine_package: wine_zip names the Windows zip that scripts/package-windows
# made from this tree (no file git knows is newer); scripts/test makes it
# once, before the scripts that test it.
wine_package() {
  local file
  source scripts/version.sh
  wine_zip=dist/tandor-$TANDOR_VERSION-windows.zip
  [[ -f $wine_zip ]] || { echo "wine.sh: no $wine_zip; run scripts/package-windows first" >&2; exit 1; }
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    while IFS= read -r -d '' file; do
      if [[ $file -nt $wine_zip ]]; then
        echo "wine.sh: $wine_zip is older than $file; run scripts/package-windows again" >&2
        exit 1
      fi
    done < <(git ls-files -z)
  fi
}

# wine_sedrake_drive: sedrake_drive.exe, the test program that drives
# Sedrake's window with nobody at the controls (tests/tool/sedrake_drive.cpp),
# built (or brought up to date) in the Qt cross build; its path is in
# wine_drive. Copied beside a packaged or installed Sedrake.exe, it loads
# that folder's library, Qt and platform plugin as Sedrake.exe does; the
# product has no hook of its own for this.
wine_sedrake_drive() {
  local build=${TANDOR_WIN64_QT_BUILD:-build-win64-qt} qt
  qt=$(scripts/build-qt-windows)
  cmake --no-warn-unused-cli -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64-qt.cmake \
    -DTANDOR_QT_PREFIX="$qt" -DCMAKE_BUILD_TYPE=Release -DTANDOR_WERROR=ON -DTANDOR_BUILD_BENCH=OFF \
    -DTANDOR_BUILD_TESTS=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" --target sedrake_drive >/dev/null
  wine_drive=$PWD/$build/bin/sedrake_drive.exe
  [[ -f $wine_drive ]] || { echo "wine.sh: no $wine_drive" >&2; exit 1; }
}
