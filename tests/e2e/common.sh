# Shared by the end-to-end scripts, which set tumbra, make_data and font first: the failure
# count, the processes ended on exit, a virtual display, a working directory with the data, a
# wait for a console line and a free port.

# An ASan build under stdbuf would otherwise refuse to start.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}verify_asan_link_order=0"
export LP_NUM_THREADS=0

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT

# start_xvfb VAR: starts a virtual display and puts its name (":N") into VAR.
start_xvfb() {
  local file
  file=$(mktemp "$PWD/display.XXXXXX")
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$file" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$file" ] && break
    sleep 0.05
  done
  printf -v "$1" ':%s' "$(head -n1 "$file")"
}

# make_peer DIR: a working directory with the pictures and the font.
make_peer() {
  mkdir -p "$1/data" && "$make_data" "$1/data" && cp "$font" "$1/data/kerkis.pfb"
}

# wait_for FILE PATTERN [SECONDS]: until a line of FILE matches.
wait_for() {
  local deadline=$((SECONDS + ${3:-20}))
  until grep -q -- "$2" "$1" 2>/dev/null; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.1
  done
}

# A port nothing listens on now.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || break
  done
  echo "$port"
}
