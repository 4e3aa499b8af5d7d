# Sourced by the Wine test scripts: strict mode, `absolute` for
# their arguments, and `enter_scratch`, which makes a scratch folder the
# current one; at the end it goes, together with the background process
# whose id the script keeps in $pid, if that still runs.
set -euo pipefail

absolute() { case $1 in /*) echo "$1" ;; */*) echo "$PWD/$1" ;; *) echo "$1" ;; esac; }

pid=
work=
end_scratch() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
  fi
  [ -z "$work" ] || rm -rf "$work"
}

enter_scratch() {
  work=$(mktemp -d)
  trap end_scratch EXIT
  cd "$work"
}
