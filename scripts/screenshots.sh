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
CLI="$PWD/$BUILD_DIR/cli/trovane-cli"
OUT=${1:-$(mktemp -d /tmp/trovane-shots.XXXXXX)}
mkdir -p "$OUT"
[[ -x $TROVANE ]] || { echo "screenshots: build first (scripts/build.sh)" >&2; exit 1; }

# shot NAME LANGUAGE WIDTHxHEIGHT DELAY_SECONDS [FILES...]
# SHOT_PEERS (records, one a line) are paired in the profile first; SHOT_SHOW opens a screen.
shot() {
  local name=$1 language=$2 geometry=$3 delay=$4
  shift 4
  local profile
  profile=$(mktemp -d /tmp/trovane-shot-profile.XXXXXX)
  if [[ -n ${SHOT_PEERS:-} ]]; then
    while IFS= read -r record; do
      # Nobody listens at these loopback addresses: the pairing post fails quietly.
      "$CLI" --profile "$profile" pair --bind 127.0.0.1 --port 9 "$record" >/dev/null
    done <<<"$SHOT_PEERS"
  fi
  if [[ -n ${SHOT_SHOW:-} ]]; then
    # Receiving on loopback at a port of its own: a shot never competes for the
    # default port with another running copy.
    set -- --show "$SHOT_SHOW" --bind 127.0.0.1 --port $((20000 + RANDOM % 20000)) "$@"
  fi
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
# The device screens: none paired, then several (records of throw-away profiles whose
# addresses are moved to loopback, so nothing leaves this machine).
records=$(mktemp -d /tmp/trovane-shot-records.XXXXXX)
SHOT_PEERS=""
index=0
for device in "Pixel 8:android" "Anna’s iPhone:ios" "Studio Mac:macos" "Office PC:windows" "build-box:linux"; do
  index=$((index + 1))
  "$CLI" --profile "$records/$index" rename "${device%%:*}" >/dev/null
  record=$("$CLI" --profile "$records/$index" identity | head -n 1)
  record=$(python3 -c '
import json, sys
r = json.loads(sys.argv[1]); r["platform"] = sys.argv[2]
r["host"] = "127.0.0." + sys.argv[3]; r["hosts"] = [r["host"]]
print(json.dumps(r, separators=(",", ":"), ensure_ascii=False))' "$record" "${device##*:}" "$((100 + index))")
  SHOT_PEERS+="$record"$'\n'
done
SHOT_PEERS=${SHOT_PEERS%$'\n'}
for language in en ar; do
  SHOT_SHOW=devices SHOT_PEERS="" shot "devices-none-desktop-$language" "$language" 1280x720 6
  SHOT_SHOW=devices SHOT_PEERS="" shot "devices-none-phone-$language" "$language" 420x860 6
  SHOT_SHOW=devices SHOT_PEERS="$SHOT_PEERS" shot "devices-several-desktop-$language" "$language" 1280x720 6
  SHOT_SHOW=devices SHOT_PEERS="$SHOT_PEERS" shot "devices-several-phone-$language" "$language" 420x860 6
  SHOT_SHOW=receive-code SHOT_PEERS="" shot "receive-code-desktop-$language" "$language" 1280x720 6
  SHOT_SHOW=receive-code SHOT_PEERS="" shot "receive-code-phone-$language" "$language" 420x860 6
  SHOT_SHOW=choose-device SHOT_PEERS="" shot "choose-none-desktop-$language" "$language" 1280x720 6 "${queue[@]}"
  SHOT_SHOW=choose-device SHOT_PEERS="" shot "choose-none-phone-$language" "$language" 420x860 6 "${queue[@]}"
  SHOT_SHOW=choose-device SHOT_PEERS="$SHOT_PEERS" shot "choose-several-desktop-$language" "$language" 1280x720 6 "${queue[@]}"
  SHOT_SHOW=choose-device SHOT_PEERS="$SHOT_PEERS" shot "choose-several-phone-$language" "$language" 420x860 6 "${queue[@]}"
done
SHOT_SHOW=devices SHOT_PEERS="$SHOT_PEERS" shot "devices-several-desktop-de" de 1280x720 6
rm -rf "$samples" "$SHOT_HOME" "$records"
echo "screenshots: $OUT"
