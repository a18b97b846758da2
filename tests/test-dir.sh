# Sourced by the test launchers: make_test_dir PREFIX makes a fresh folder for this run under
# $TMPDIR (or /tmp) and prints its path.
#
# CTest ends a test at its time-out with SIGKILL to the whole process tree, which no trap
# sees, so a killed run cannot remove its folder. Each folder's name therefore holds the pid of
# the shell that made it, and every run first removes the folders of its prefix whose maker is
# gone. A live run's folder is never touched: its maker is still running.
make_test_dir() {
  for stale in "${TMPDIR:-/tmp}/$1".*.*; do
    [ -d "$stale" ] || continue
    owner=${stale##*/"$1".}
    owner=${owner%%.*}
    case $owner in '' | *[!0-9]*) continue ;; esac
    running "$owner" || rm -rf "$stale" 2>/dev/null
  done
  mktemp -d "${TMPDIR:-/tmp}/$1.$$.XXXXXX"
}

# running PID: the process exists and has not ended. A killed process whose parent was killed
# too stays a zombie until the system's first process reaps it, which may take a while.
running() {
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  state=${stat##*) }
  [ "${state%% *}" != Z ]
}
