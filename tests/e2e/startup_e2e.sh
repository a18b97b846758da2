#!/bin/bash
# The program's start-up against a bad game.cfg or damaged data, one case a row, each in a
# fresh directory with generated data and the URW font. Settings that cannot make a window, a
# board, a step or a port are refused with status 1 and their line on standard error before any
# window is made: those cases run with a display, so that a start-up that went on after the
# refusal would start the library (its log) and the server, and is stopped there. Failures
# after the window say what failed. A missing game.cfg and a board whose balls cannot pass its
# pins are said, and the program runs, as it does with settings at the edges of their limits.
# Usage: startup_e2e.sh TUMBRA MAKE_DATA FONT   (in an empty working directory)
set -u
tumbra=$1
make_data=$2
font=$3
. "$(dirname "$0")/common.sh"

start_xvfb display
make_peer template || exit 1

# run_case NAME DISPLAY GAME_CFG DATA STATUS LINE
#   DISPLAY: none (unset) or xvfb. GAME_CFG: its lines joined by ";", or "-" for no file.
#   DATA: all, none, or -FILE for all but data/FILE. STATUS: "refused" (status 1 before the
#   window: no library log, no server), 1, or "runs": the program must start its server and go
#   on (its window is then checked and closed with the x key).
#   LINE: a whole line that standard error must hold (empty: none asked for).
# The program is given a free port with -p, unless a case that must stop sets the port in
# game.cfg; a case that runs is always given -p. Cases run side by side (below): each one's own
# directory is case$n, and its window is found by its process.
n=0
run_case() {
  local name=$1 where=$2 cfg=$3 data=$4 status=$5 line=$6 dir port pid window size args
  dir=case$n
  mkdir "$dir"
  [ "$cfg" != - ] && tr ';' '\n' <<<"$cfg" >"$dir/game.cfg"
  case $data in
    all) cp -r template/data "$dir/" ;;
    none) ;;
    -*) cp -r template/data "$dir/" && rm "$dir/data/${data#-}" ;;
  esac
  port=$(free_port)
  args=(-p "$port")
  [[ $cfg == *port* ]] && args=()
  if [ "$status" != runs ]; then
    if [ "$where" = none ]; then
      (cd "$dir" && unset DISPLAY && exec stdbuf -oL "$tumbra" "${args[@]}" >out 2>err) &
    else
      (cd "$dir" && DISPLAY=$display exec stdbuf -oL "$tumbra" "${args[@]}" >out 2>err) &
    fi
    pid=$!
    pids+=($pid)
    # Until it ends, or until it starts its server (a failure it should have had is then
    # behind it).
    local deadline=$((SECONDS + 60))
    while kill -0 $pid 2>/dev/null && [ $SECONDS -lt $deadline ] &&
      ! grep -q "starting up server" "$dir/out"; do
      sleep 0.1
    done
    kill $pid 2>/dev/null
    wait $pid
    local got=$?
    if grep -q "starting up server" "$dir/out"; then
      fail "$name: start-up went on to the server"
    elif [ $got -ne 1 ]; then
      fail "$name: status $got, not 1"
    elif ! grep -qFx -- "$line" "$dir/err"; then
      fail "$name: no line \"$line\""
    elif [ "$status" = refused ] && grep -q "failed to create the window" "$dir/err"; then
      fail "$name: start-up went on to the window"
    elif [ "$status" = refused ] && [ -e "$dir/morva.log" ]; then
      fail "$name: the library started"
    else
      echo "ok: $name"
      return
    fi
    cat "$dir/err"
    return
  fi

  (cd "$dir" && DISPLAY=$display exec stdbuf -oL "$tumbra" -p "$port" >out 2>err) &
  pid=$!
  pids+=($pid)
  if ! wait_for "$dir/out" "starting up server (port: $port) ...done" 60; then
    fail "$name: the program did not run"
    cat "$dir/err"
    return
  fi
  local before=$failures
  [ -z "$line" ] || grep -qFx -- "$line" "$dir/err" || fail "$name: no line \"$line\""
  # Asked again until found: a search reads every window of the display, and one that another
  # case closes meanwhile ends it with an X error.
  window=
  local found_by=$((SECONDS + 60))
  while [ -z "$window" ] && [ $SECONDS -lt $found_by ]; do
    window=$(DISPLAY=$display xdotool search --all --pid "$pid" --name "Tumbra Box" 2>/dev/null |
      head -n1)
    [ -n "$window" ] || sleep 0.2
  done
  [ -n "$window" ] || fail "$name: no window of its own"
  size=$(DISPLAY=$display xdotool getwindowgeometry "$window" | sed -n 's/ *Geometry: //p')
  if [ "$cfg" = - ] && [ "$size" != 800x600 ]; then
    fail "$name: a window of $size, not the default 800x600"
  fi
  DISPLAY=$display xdotool key --window "$window" x
  local deadline=$((SECONDS + 20))
  while kill -0 $pid 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
  kill $pid 2>/dev/null
  wait $pid
  local got=$?
  [ $got -eq 0 ] || fail "$name: exit status $got after the x key"
  if [ $failures -eq "$before" ]; then echo "ok: $name"; else cat "$dir/err"; fi
}

# Up to one case a processor at a time, each in a subshell with its own processes to end and
# its lines in its own log, shown in order once all have ended: a case that passes says "ok",
# one that fails says why. One start-up after another took minutes under the sanitizers.
parallel=$(nproc)
while IFS='|' read -r name where cfg data status line; do
  [ -z "$name" ] && continue
  n=$((n + 1))
  # The display is one of the jobs.
  while [ "$(jobs -pr | wc -l)" -gt "$parallel" ]; do wait -n; done
  (
    pids=()
    trap cleanup EXIT
    run_case "$name" "$where" "$cfg" "$data" "$status" "$line"
  ) </dev/null >"case$n.log" 2>&1 &
done <<'EOF'
xres below 1|xvfb|xres = -5|all|refused|game.cfg: xres -5 refused: a window's width lies in 1..32767 pixels
yres 0|xvfb|yres = 0|all|refused|game.cfg: yres 0 refused: a window's height lies in 1..32767 pixels
xres beyond the window system|xvfb|xres = 70000|all|refused|game.cfg: xres 70000 refused: a window's width lies in 1..32767 pixels
ball radius 0|xvfb|ball_rad = 0|all|refused|board: ball_rad 0 refused: a ball radius must be a positive number
negative ball radius|xvfb|ball_rad = -2|all|refused|board: ball_rad -2 refused: a ball radius must be a positive number
ball wider than a slot|xvfb|ball_rad = 6|all|refused|board: ball_rad 6 refused: an exit slot's trigger needs a ball radius (6) below half of pin_dist (5)
pins too close for a slot|xvfb|pin_dist = 4|all|refused|board: pin_dist 4 refused: an exit slot's trigger needs a ball radius (2) below half of pin_dist (2)
row distance 0|xvfb|row_dist = 0|all|refused|board: row_dist 0 refused: a distance between rows must be a positive number
pin distance 0|xvfb|pin_dist = 0|all|refused|board: pin_dist 0 refused: a distance between pins must be a positive number
pin length 0|xvfb|pin_length = 0|all|refused|board: pin_length 0 refused: a pin length must be a positive number
pin radius below 0|xvfb|pin_rad = -1|all|refused|board: pin_rad -1 refused: a pin radius must be a positive number
elasticity below 0|xvfb|e_wood = -0.5|all|refused|board: e_wood -0.5 refused: an elasticity must be a number from 0 to 1
elasticity above 1|xvfb|e_rubber = 1.3|all|refused|board: e_rubber 1.3 refused: an elasticity must be a number from 0 to 1
a board too thin for a ball|xvfb|pin_length = 1|all|refused|board: pin_length 1 refused: a ball spawns only where it touches no pane, and the panes, pin_length (1) apart, would need to stand more than 4.0002 apart for a ball of ball_rad 2
no rows|xvfb|rows = 0|all|refused|board: rows 0 refused: 1 to 1000 rows of pins are needed
a board taller than the world's reach|xvfb|rows = 40;row_dist = 105|all|refused|board: rows 40 with row_dist 105 refused: the board would rise 4252.5 units above its bottom row, beyond the world's reach of 4000
pins too thick for the world's reach|xvfb|pin_rad = 3000|all|refused|board: pin_rad 3000 refused: the board would rise 6170 units above its bottom row, beyond the world's reach of 4000
settings written out at their defaults are not at fault|xvfb|rows = 12;row_dist = 10;pin_rad = 3000;ball_rad = 2|all|refused|board: pin_rad 3000 refused: the board would rise 6170 units above its bottom row, beyond the world's reach of 4000
more slots than a message carries under a full bottom row|xvfb|rows = 13;columns = 62|all|refused|board: columns 62 refused: 3 to 61 pins per row are needed with an odd number of rows (13), whose bottom row is a full one
massless steel|xvfb|mass_steel = 0|all|refused|board: mass_steel 0 refused: a mass must be a positive number
step 0|xvfb|timestep = 0|all|refused|timestep 0 refused: a step must be a positive number of seconds
step below the least|xvfb|timestep = 0.00001|all|refused|timestep 1e-05 refused: a step must be at least 0.0001 seconds
step above the longest|xvfb|timestep = 0.0101|all|refused|timestep 0.0101 refused: a step must be at most 0.01 seconds
port 0 in game.cfg|xvfb|port = 0|all|refused|game.cfg: port 0 refused: a port lies in 1..65535
negative drag|xvfb|drag = -50|all|refused|drag -50 refused: a drag coefficient must be a number of at least 0
drag beyond what the step carries|xvfb|drag = 1000|all|refused|drag 1000 refused: a step of 0.0025 seconds carries a drag of at most 80 with the lightest balls' mass of 0.1 (2 times the mass over the step): a larger one turns their velocity round harder each step, until they leave the board
drag just beyond what the step carries|xvfb|drag = 80.01|all|refused|drag 80.01 refused: a step of 0.0025 seconds carries a drag of at most 80 with the lightest balls' mass of 0.1 (2 times the mass over the step): a larger one turns their velocity round harder each step, until they leave the board
drag too large for lighter balls|xvfb|drag = 80;mass_rubber = 0.05;mass_wood = 0.15|all|refused|drag 80 with mass_rubber 0.05 refused: a step of 0.0025 seconds carries a drag of at most 40 with the lightest balls' mass of 0.05 (2 times the mass over the step): a larger one turns their velocity round harder each step, until they leave the board
more workers than the network leaves room for|xvfb|threads = 100000|all|refused|threads 100000 refused: at most 100 worker threads are allowed
xres not a number|xvfb|xres = abc|all|refused|game.cfg: xres "abc" refused: not a number
ball radius not a number|xvfb|ball_rad = abc|all|refused|game.cfg: ball_rad "abc" refused: not a number
xres beyond an int|xvfb|xres = 1e10|all|refused|game.cfg: xres "1e10" refused: a number outside -2147483648..2147483647
rows beyond an int|xvfb|rows = 1e10|all|refused|game.cfg: rows "1e10" refused: a number outside -2147483648..2147483647
port beyond an int in game.cfg|xvfb|port = 1e10|all|refused|game.cfg: port "1e10" refused: a number outside -2147483648..2147483647
columns not a number|xvfb|columns = nan|all|refused|game.cfg: columns "nan" refused: not a number
drag not a number|xvfb|drag = nan|all|refused|game.cfg: drag "nan" refused: not a number
no display|none|threads = 2|all|1|failed to create the window
sky.cube missing|xvfb|threads = 2|-sky.cube|1|failed to load texture: sky.cube
dark_sky.cube missing|xvfb|threads = 2|-dark_sky.cube|1|failed to load texture: dark_sky.cube
no data|xvfb|threads = 2|none|1|failed to load texture: sky.cube
no game.cfg: defaults|xvfb|-|all|runs|failed to open config file: game.cfg
balls wider than the pins' gaps|xvfb|threads = 2;ball_rad = 4|all|runs|board: warning: ball_rad 4: a ball 8 across does not pass the 7.5 gap between neighbouring pins, so balls stay on the pins
pins too thick for the balls to pass|xvfb|threads = 2;pin_rad = 3|all|runs|board: warning: pin_rad 3: a ball 4 across does not pass the 4 gap between neighbouring pins, so balls stay on the pins
the largest drag|xvfb|threads = 2;drag = 80|all|runs|
the largest drag at the longest step|xvfb|threads = 2;timestep = 0.01;drag = 20|all|runs|
elasticities of 1|xvfb|threads = 2;e_rubber = 1;e_wood = 1;e_steel = 1|all|runs|
a board just deep enough for a ball|xvfb|threads = 2;pin_length = 4.001|all|runs|
the least step, as a float|xvfb|threads = 2;timestep = 0.0001|all|runs|
the longest step, as a float|xvfb|threads = 2;timestep = 0.01|all|runs|
port beyond an int in game.cfg, -p given|xvfb|threads = 2;port = 1e10|all|runs|
fullscreen not a truth value: a window|xvfb|threads = 2;fullscreen = maybe|all|runs|game.cfg: warning: fullscreen "maybe" is not a truth value (true, false, yes, no or a number): the default false is used
EOF
while [ "$(jobs -pr | wc -l)" -gt 1 ]; do wait -n; done
for i in $(seq "$n"); do
  cat "case$i.log"
  if grep -q '^FAIL: ' "case$i.log" || ! grep -q '^ok: ' "case$i.log"; then
    failures=$((failures + 1))
  fi
done

echo "$failures failures"
[ $failures -eq 0 ]
