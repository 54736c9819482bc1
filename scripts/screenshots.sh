#!/usr/bin/env bash
# Takes screenshots of the real window under a virtual X server, to look at the screens
# as a person would: desktop and phone layouts in English, Arabic, German and Japanese,
# and the splash. Writes PNGs to the folder given (default: a new temporary folder) and
# prints it. Nothing here is committed; it only reproduces the pictures.
#   scripts/screenshots.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${TROVANE_BUILD_DIR:-build}
TROVANE="$PWD/$BUILD_DIR/host/trovane"
OUT=${1:-$(mktemp -d /tmp/trovane-shots.XXXXXX)}
mkdir -p "$OUT"
[[ -x $TROVANE ]] || { echo "screenshots: build first (scripts/build.sh)" >&2; exit 1; }

# shot NAME LANGUAGE WIDTHxHEIGHT DELAY_SECONDS [FILES...]
shot() {
  local name=$1 language=$2 geometry=$3 delay=$4
  shift 4
  local profile
  profile=$(mktemp -d /tmp/trovane-shot-profile.XXXXXX)
  xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    out=$1; trovane=$2; profile=$3; language=$4; geometry=$5; delay=$6; shift 6
    HOME="$SHOT_HOME" QT_QPA_PLATFORM=xcb "$trovane" --profile "$profile" --language "$language" -geometry "$geometry+0+0" "$@" &
    pid=$!
    sleep "$delay"
    import -window root -crop "$geometry+0+0" "$out"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  ' shot "$OUT/$name.png" "$TROVANE" "$profile" "$language" "$geometry" "$delay" "$@"
  rm -rf "$profile"
  echo "$OUT/$name.png"
}

# A home folder with something to browse in My Files.
SHOT_HOME=$(mktemp -d /tmp/trovane-shot-home.XXXXXX)
export SHOT_HOME
mkdir -p "$SHOT_HOME"/{Documents,Music,Pictures,Videos,"Holiday 2026"}
for picture in beach:'#326BFF-#57E3B6' forest:'#1E9E5A-#E6EDFF' sunset:'#D93636-#F7B733' city:'#1B2233-#687086'; do
  convert -size 480x360 "gradient:${picture#*:}" "$SHOT_HOME/Holiday 2026/${picture%%:*}.png"
  cp "$SHOT_HOME/Holiday 2026/${picture%%:*}.png" "$SHOT_HOME/${picture%%:*}.png"
done
head -c 2400000 /dev/urandom >"$SHOT_HOME/Holiday 2026/the-long-walk-up-the-mountain.mp4"
head -c 52000 /dev/urandom >"$SHOT_HOME/tax-return-2026.pdf"
echo "shopping list" >"$SHOT_HOME/notes.txt"
echo hidden >"$SHOT_HOME/.profile-like-dot-file"

samples=$(mktemp -d /tmp/trovane-shot-files.XXXXXX)
head -c 1500000 /dev/urandom >"$samples/holiday-in-the-mountains-with-the-whole-family.jpeg"
head -c 42000 /dev/urandom >"$samples/report.pdf"
head -c 300 /dev/urandom >"$samples/notes.txt"
queue=("$samples/holiday-in-the-mountains-with-the-whole-family.jpeg" "$samples/report.pdf" "$samples/notes.txt")

shot splash en 1280x720 0.8
for language in en ar de ja; do
  shot "desktop-$language" "$language" 1280x720 6 "${queue[@]}"
  shot "phone-$language" "$language" 420x860 6 "${queue[@]}"
done
rm -rf "$samples" "$SHOT_HOME"
echo "screenshots: $OUT"
