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

# A real book of the format, written by another program, for book-show's
# test: the public-domain book file of Debian's gnuchess-book package (2.9 MB,
# so not kept in the tree), unpacked into .cache without installing the
# package or the program it belongs to. Without it that test is skipped.
fetch_real_book() {
    root="$(cd "$(dirname "$0")/.." && pwd)"
    target="$root/.cache/gnuchess-book"
    [ -f "$target/usr/share/games/gnuchess/book.bin" ] && return 0
    scratch="$(mktemp -d)"
    if (cd "$scratch" && apt-get download -q gnuchess-book >/dev/null 2>&1) &&
        mkdir -p "$target" && dpkg-deb -x "$scratch"/gnuchess-book_*.deb "$target"; then
        echo "Unpacked gnuchess-book into .cache for the tests."
    else
        echo "Could not fetch gnuchess-book: book-show's real-book test will be skipped."
    fi
    rm -rf "$scratch"
}
fetch_real_book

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
