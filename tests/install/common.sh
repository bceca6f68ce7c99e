# Shared by the installation checks: a scratch folder, failing with a
# reason, the simulated controller and Sedrake's start-up. Source it.

work=$(mktemp -d)
sim_pids=()
cleanup() {
  local pid
  for pid in "${sim_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# start_sim PROGRAM [OPTION...]: runs the simulator, sets $port to its pty.
start_sim() {
  local program=$1 fd
  shift
  exec {fd}< <(exec "$program" "$@" 2>/dev/null)
  sim_pids+=($!)
  read -r -t 10 -u "$fd" port || fail "$program did not announce its port"
}

# sedrake_starts PROGRAM LIBRARY: Sedrake, started from a folder of its own,
# loads LIBRARY (the loader's own record, LD_DEBUG) and is still running a
# second later, its window up.
sedrake_starts() {
  local program=$1 library log=$work/sedrake.log runtime=$work/runtime pid i loaded=""
  library=$(realpath "$2")
  mkdir -p -m 700 "$runtime"
  (cd "$work" && XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen LD_DEBUG=libs exec "$program") \
    >/dev/null 2>"$log" &
  pid=$!
  for ((i = 0; i < 300; i++)); do
    while read -r path; do
      [[ $(realpath "$path") == "$library" ]] && loaded=$path
    done < <(sed -n 's/.*calling init: //p' "$log")
    [[ -n $loaded ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z $loaded ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    grep -v '^ *[0-9]*:' "$log" >&2 || true
    fail "$program did not load $library"
  fi
  sleep 1
  kill -0 "$pid" 2>/dev/null || fail "$program ended after loading the library: $(grep -v '^ *[0-9]*:' "$log")"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
