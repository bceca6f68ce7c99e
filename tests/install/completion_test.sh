#!/usr/bin/env bash
# tandorctl's bash completion: what it offers after the words typed so far,
# for a table of command lines; the commands come from `tandorctl -h`.
#
#   completion_test.sh COMPLETION_FILE TANDORCTL
set -euo pipefail
source "$1"
tandorctl=$2

# complete_line LINE: the completions for the last (maybe empty) word of LINE.
complete_line() {
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *' ' ]] && COMP_WORDS+=("")
  COMP_WORDS[0]=$tandorctl
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _tandorctl
  printf '%s\n' "${COMPREPLY[@]}" | sort -u | tr '\n' ' ' | sed 's/ $//'
}

# File names after apply, dump, --apply and --log, folders after --port-dir,
# in a scratch folder of the test's own.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
touch floor.profile
mkdir ports
# Ports after -p, from the program's own list.
ports=$("$tandorctl" ports | cut -d' ' -f1 | sort -u | tr '\n' ' ' | sed 's/ $//')

# Every command's first word, from the help's own command table.
first_words=$("$tandorctl" -h | sed -n '/^Commands:/,/^$/s/^  \([a-z]*\).*/\1/p' | sort -u | tr '\n' ' ' | sed 's/ $//')

cases=(
  "tandorctl |$first_words"
  "tandorctl -p ttyUSB0 |$first_words"
  "tandorctl --simulate g|get"
  "tandorctl --simulate get |dist lot lux saved"
  "tandorctl --simulate set l|lot lux"
  "tandorctl --simulate set dist |"
  "tandorctl --simulate set dist 5 |$first_words"
  "tandorctl --simulate at |flash frame light mesh nodeinfo send sensor"
  "tandorctl --simulate at flash |off on"
  "tandorctl --simulate at flash on 1 2 |"
  "tandorctl --simulate at flash on 1 2 3 sa|save"
  "tandorctl --simulate at frame --r|--raw"
  "tandorctl --simulate at frame --raw s|save set status"
  "tandorctl --simulate set dist 5 --r|"
  "tandorctl --simulate reg write 1 2 r|radar reg"
  "tandorctl --j|--json"
  "tandorctl --simulate --v|--verbose --version"
  "tandorctl -b |115200 4800 921600 9600"
  "tandorctl -p ttyUSB0 apply f|floor.profile"
  "tandorctl -p ttyUSB0 dump |floor.profile ports"
  "tandorctl watch --apply f|floor.profile"
  "tandorctl watch --log fl|floor.profile"
  "tandorctl watch --port-dir |ports"
  "tandorctl watch --apply floor.profile --port-dir ports --l|--log"
  "tandorctl -p |$ports"
)
failures=0
for case in "${cases[@]}"; do
  line=${case%%|*}
  want=${case#*|}
  got=$(complete_line "$line")
  if [[ $got != "$want" ]]; then
    echo "FAIL: '$line' completes to '$got', not '$want'"
    failures=$((failures + 1))
  fi
done
echo "${#cases[@]} command lines, $failures failed"
((failures == 0))
