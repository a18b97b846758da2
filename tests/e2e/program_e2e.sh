#!/bin/bash
# The program end to end: a server and a client on loopback, each on its own Xvfb and in its
# own directory with generated data and the URW font. Keys go to the server through xdotool;
# the console lines of both sides must agree, the pictures must stand still while paused and
# change with wire-frame, and both must leave with status 0. Then the start-up failures.
# Usage: program_e2e.sh TUMBRA MAKE_DATA FONT   (in an empty working directory)
set -u
tumbra=$1
make_data=$2
font=$3
. "$(dirname "$0")/common.sh"

count() { grep -c -- "$2" "$1"; }

# key DISPLAY KEY...: keys to the program's window on that display.
key() {
  local display=$1 window
  shift
  window=$(DISPLAY=$display xdotool search --sync --name "Tumbra Box" | head -n1)
  for k in "$@"; do
    DISPLAY=$display xdotool key --window "$window" "$k"
    sleep 0.05
  done
}

shot() { DISPLAY=$1 import -window root "ppm:$2"; }
differ() { ! cmp -s "$1" "$2"; }

# A key takes effect in the next frame, and under a sanitizer on a busy machine a frame can take
# most of a second: pictures are taken until they show what is waited for, for 30 s at most.
# shot_until_still DISPLAY FILE: until two pictures half a second apart are the same (the later
# one in FILE).
shot_until_still() {
  local deadline=$((SECONDS + 30))
  shot "$1" "$2.before"
  sleep 0.5
  shot "$1" "$2"
  while differ "$2.before" "$2" && [ $SECONDS -lt $deadline ]; do
    mv "$2" "$2.before"
    sleep 0.5
    shot "$1" "$2"
  done
}
# shot_until_unlike DISPLAY FILE OTHER: until a picture differs from OTHER.
shot_until_unlike() {
  local deadline=$((SECONDS + 30))
  shot "$1" "$2"
  while ! differ "$3" "$2" && [ $SECONDS -lt $deadline ]; do
    sleep 0.5
    shot "$1" "$2"
  done
}

# wait_exit PID SECONDS: the process's status, or 124 when it did not end in time.
wait_exit() {
  local deadline=$((SECONDS + $2))
  while kill -0 "$1" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      kill "$1"
      return 124
    fi
    sleep 0.1
  done
  wait "$1"
}

make_peer server || exit 1
make_peer client || exit 1
start_xvfb server_display
start_xvfb client_display
port=$(free_port)

(cd server && DISPLAY=$server_display exec stdbuf -oL "$tumbra" -s -p "$port" >out 2>err) &
server=$!
pids+=($server)
check "server listens" wait_for server/out "starting up server (port: $port) ...done" 60
(cd client && DISPLAY=$client_display exec stdbuf -oL "$tumbra" -c 127.0.0.1 -p "$port" >out 2>err) &
client=$!
pids+=($client)
check "client joins" wait_for client/out "connected, server greeting" 60

# Ten balls of random materials, then a pause while they fall; they fall on once resumed.
key "$server_display" equal equal equal equal equal equal equal equal equal 4 BackSpace
sleep 0.5
key "$server_display" s
shot_until_still "$server_display" paused.ppm
check "paused pictures are identical" cmp -s paused.ppm.before paused.ppm
key "$server_display" W
shot_until_unlike "$server_display" wireframe.ppm paused.ppm
check "wire-frame changes the picture" differ paused.ppm wireframe.ppm
# A pause that did nothing would have stood still only once every ball lay at rest.
key "$server_display" W
shot_until_unlike "$server_display" paused-again.ppm wireframe.ppm
key "$server_display" s
shot_until_unlike "$server_display" resumed.ppm paused-again.ppm
check "resumed, the balls fall on" differ paused-again.ppm resumed.ppm

deadline=$((SECONDS + 90))
while [ "$(count server/out 'got message: COLLECT')" -lt 10 ] && [ $SECONDS -lt $deadline ]; do
  sleep 0.2
done
sleep 0.5
shot "$client_display" client.ppm

spawned=$(count client/out 'got message: SPAWN')
to_client=$(count server/out 'passing ball')
from_server=$(count client/out 'got message: PASS_BALL')
to_server=$(count client/out 'passing ball')
from_client=$(count server/out 'got message: PASS_BALL')
collected=$(count server/out 'got message: COLLECT')
reported=$(count client/out 'sending collect msg')
slot_sum=$(grep -o 'sending collect msg, slot: [0-7]$' client/out | wc -l)
echo "spawned $spawned, down $to_client/$from_server, up $to_server/$from_client," \
  "collected $collected, reported $reported, slots $slot_sum"
check "the client heard of 10 spawns" [ "$spawned" -eq 10 ]
check "balls sent down arrived" [ "$to_client" -eq "$from_server" ]
check "balls sent up arrived" [ "$to_server" -eq "$from_client" ]
check "every ball crossed once more down than up" [ $((to_client - to_server)) -eq 10 ]
check "10 collected on the server" [ "$collected" -eq 10 ]
check "10 reported by the client" [ "$reported" -eq 10 ]
check "each report names a slot" [ "$slot_sum" -eq 10 ]

key "$client_display" x
wait_exit $client 10
check "client exits with 0" [ $? -eq 0 ]
# A busy port: a second server says so and runs alone; it still leaves with status 0.
(cd client && DISPLAY=$client_display exec stdbuf -oL "$tumbra" -p "$port" >busy.out 2>busy.err) &
busy=$!
pids+=($busy)
check "busy port is reported" \
  wait_for client/busy.err "server init failed, won't be able to accept connections"
key "$client_display" x
wait_exit $busy 10
check "alone after a busy port, exits with 0" [ $? -eq 0 ]

key "$server_display" x
wait_exit $server 10
check "server exits with 0" [ $? -eq 0 ]

# Start-up failures: each ends at once with a non-zero status and says why.
# fails NAME DIR PATTERN-ON-OUTPUT ARGS...
fails() {
  local name=$1 dir=$2 pattern=$3 status
  shift 3
  (cd "$dir" && exec timeout 20 "$tumbra" "$@" >fail.out 2>fail.err)
  status=$?
  if [ $status -ne 0 ] && [ $status -ne 124 ] && cat "$dir/fail.out" "$dir/fail.err" | grep -q -- "$pattern"; then
    echo "ok: $name"
  else
    fail "$name (status $status)"
    cat "$dir/fail.out" "$dir/fail.err"
    return 1
  fi
}
export DISPLAY=$server_display
fails "-h" server "Usage: .* \[-s|-c <host|ip>\] \[-p <port>\] \[-h\]" -h
check "-h prints the usage on standard output" grep -q Usage server/fail.out
fails "bad argument" server "unexpected argument: server" server
fails "unknown option" server "unrecognized argument: -q" -q
fails "port out of range" server "refused" -p 70000
mkdir -p nofont && cp -r server/data nofont/ && rm nofont/data/kerkis.pfb
fails "missing font" nofont "failed to load font" -p "$(free_port)"
closed=$(free_port)
fails "closed port" client "failed to connect to: 127.0.0.1" -c 127.0.0.1 -p "$closed"
(unset DISPLAY; fails "no display" server "." -p "$(free_port)") || failures=$((failures + 1))

if [ $failures -ne 0 ]; then
  for f in server/out server/err client/out client/err; do echo "== $f"; tail -n 20 "$f"; done
fi
echo "$failures failures"
[ $failures -eq 0 ]
