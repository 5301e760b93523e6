#!/bin/sh
# Installs what Quendrix needs to build, run and test on Debian, through apt-get
# (with sudo when not root). Packages already present are left alone.
set -e

# The build and the tests; zlib and libzstd for compressed game files; Debian's
# UCI engines and pgn-extract as real peers of the tests; XBoard with a virtual
# X server for the test under a real GUI; HoiChess as an XBoard engine named by
# mistake; man for the install test's manual page; time for the make-book
# benchmark's peak memory; valgrind for the filter benchmark's instruction
# counts, which a busy machine does not disturb; clang with libFuzzer's runtime for the fuzz targets.
# Recommendations are never installed, so that a fresh machine gets exactly
# this list.
PACKAGES="g++ make cmake libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libzstd-dev
          pgn-extract stockfish ethereal-chess glaurung toga2 fairy-stockfish
          xboard xvfb xauth xfonts-base hoichess man-db time valgrind clang libclang-rt-14-dev"

missing=""
for package in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    SUDO=""
else
    SUDO="sudo"
fi
echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends $missing
