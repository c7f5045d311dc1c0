#!/usr/bin/env bash
# Runs one command on an X server of its own and returns the command's exit status.
# Xvfb picks a free display itself (-displayfd) and reports it once it accepts clients,
# so any number of these may start at once (xvfb-run -a guesses a free number, and two
# at once may guess the same). Only holders of the server's cookie may connect. The
# server goes with this script, however the script ends (it is told by the kernel when
# the script is killed).
#
#   xvfb-run-one.sh <command> [args...]
set -uo pipefail
if (($# == 0)); then
    echo "usage: $0 <command> [args...]" >&2
    exit 2
fi

work=$(mktemp -d)
server=
cleanup() {
    if [[ -n $server ]]; then
        kill "$server" 2>/dev/null
        wait "$server" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The server takes every cookie of its file, whatever display an entry names; clients
# look for the entry of their display, added once the number is known.
cookie=$(mcookie)
auth="$work/Xauthority"
xauth -q -f "$auth" add :0 . "$cookie" 2>/dev/null
mkfifo "$work/display"
setpriv --pdeathsig KILL Xvfb -displayfd 3 -auth "$auth" -screen 0 1600x1200x24 \
    -nolisten tcp 3>"$work/display" 2>"$work/log" </dev/null &
server=$!
# A loaded machine may take long to start the server; it reports or ends.
display=
read -r -t 120 display <"$work/display"
if ! [[ $display =~ ^[0-9]+$ ]]; then
    echo "Xvfb did not start:" >&2
    cat "$work/log" >&2
    exit 1
fi

xauth -q -f "$auth" add ":$display" . "$cookie"
DISPLAY=":$display" XAUTHORITY="$auth" "$@"
status=$?
exit "$status"
