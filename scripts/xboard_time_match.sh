#!/bin/sh
# Matches under the real XBoard by its UCI checkbox route (-fUCI/-sUCI, with
# Quendrix as XBoard's -adapterCommand and no INI file), with XBoard's own
# defaults otherwise (move animation on) and pondering on, to count the games
# lost on time. Several XBoard instances run side by side, each on a virtual
# display of its own, with a scratch settings file that is never saved.
#
#   scripts/xboard_time_match.sh QUENDRIX FIRST SECOND GAMES TC INC INSTANCES OUTDIR [XBOARD-ARGS...]
#
# FIRST and SECOND are engine commands (e.g. /usr/games/stockfish), TC is
# XBoard's -tc (minutes:seconds), INC its -inc in seconds (-1: none, as XBoard
# needs for a number of moves per control); "-mps N" among the
# extra arguments gives N moves per control. Each instance plays GAMES games
# (colours alternate). Prints one line per instance and a total of the games
# and of the losses on time, with each loss's players.
set -e
[ $# -ge 8 ] || { sed -n '2,14p' "$0"; exit 2; }
quendrix=$1 first=$2 second=$3 games=$4 tc=$5 inc=$6 instances=$7 out=$8
shift 8
xboard=$(command -v xboard || echo /usr/games/xboard)
mkdir -p "$out"
out=$(cd "$out" && pwd)

i=1
while [ "$i" -le "$instances" ]; do
    dir="$out/run$i"
    rm -rf "$dir"
    mkdir -p "$dir/engine"
    printf '%s\n' "-adapterCommand '$quendrix --engine \"%fcp\" --engine-dir \"%fd\"'" >"$dir/xboardrc"
    (
        cd "$dir"
        HOME="$dir" timeout 3600 xvfb-run -a -n $((3000 + 20 * i + $$ % 500 * 40)) \
            -s '-screen 0 1024x768x24' "$xboard" \
            -settingsFile "$dir/xboardrc" -saveSettingsOnExit false \
            -fcp "$first" -fd "$dir/engine" -fUCI -scp "$second" -sd "$dir/engine" -sUCI \
            -mg "$games" -tc "$tc" -inc "$inc" -ponder -autoCallFlag true -xexit \
            -sgf games.pgn "$@" </dev/null >xboard.out 2>&1
        echo $? >status
    ) &
    i=$((i + 1))
done
wait

total=0 losses=0
i=1
while [ "$i" -le "$instances" ]; do
    pgn="$out/run$i/games.pgn"
    played=0 lost=0
    if [ -f "$pgn" ]; then
        played=$(grep -c '^\[Result ' "$pgn" || true)
        lost=$(grep -c 'on time' "$pgn" || true)
        # Each loss on time with both players, as the game's result text names it.
        awk '/^\[White /{w=$2} /^\[Black /{b=$2} /on time/{print "  " w " - " b ": " $0}' "$pgn"
    fi
    echo "run$i: $played games, $lost lost on time (status $(cat "$out/run$i/status"))"
    total=$((total + played))
    losses=$((losses + lost))
    i=$((i + 1))
done
echo "total: $total games, $losses lost on time"
