#!/usr/bin/env bash
# Takes screenshots of the real window under a virtual X server, to look at the screens
# as a person would: desktop and phone layouts in English, Arabic, German and Japanese,
# the narrowest desk (796 wide), the splash, the Sync card with a running Sync and the received files in grid and list
# mode. Writes PNGs to the folder given (default: a new temporary folder) and
# prints it. Nothing here is committed; it only reproduces the pictures.
#   scripts/screenshots.sh [OUT_DIR]
# TROVANE_SHOTS=sync-received takes only the Sync and received-files pictures;
# TROVANE_SHOTS=ble-scanner only the Bluetooth page's,
# TROVANE_SHOTS=keyboard only the walk through the window with the keyboard, and
# TROVANE_SHOTS=transfer-legal only a send in progress and the legal page.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${TROVANE_BUILD_DIR:-build}
TROVANE="$PWD/$BUILD_DIR/host/trovane"
CLI="$PWD/$BUILD_DIR/cli/trovane-cli"
OUT=${1:-$(mktemp -d /tmp/trovane-shots.XXXXXX)}
mkdir -p "$OUT"
[[ -x $TROVANE ]] || { echo "screenshots: build first (scripts/build.sh)" >&2; exit 1; }

# Everything made along the way lives under one folder, removed however the script
# ends, with the other device it may have left running.
WORK=$(mktemp -d /tmp/trovane-shot.XXXXXX)
export WORK
OTHER_PID=""
cleanup() {
  if [[ -n $OTHER_PID ]]; then
    kill "$OTHER_PID" 2>/dev/null || true
    wait "$OTHER_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

# shot NAME LANGUAGE WIDTHxHEIGHT DELAY_SECONDS [FILES...]
# SHOT_PEERS (records, one a line) are paired in the profile first; SHOT_SHOW opens a screen.
shot() {
  local name=$1 language=$2 geometry=$3 delay=$4
  shift 4
  local profile
  profile=$(mktemp -d "$WORK/profile.XXXXXX")
  if [[ -n ${SHOT_PEERS:-} ]]; then
    while IFS= read -r record; do
      # Nobody listens at these loopback addresses: the device is stored unverified,
      # which `pair` reports with its exit status.
      "$CLI" --profile "$profile" pair --bind 127.0.0.1 --port 9 "$record" >/dev/null 2>&1 || true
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
SHOT_HOME=$(mktemp -d "$WORK/home.XXXXXX")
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

samples=$(mktemp -d "$WORK/files.XXXXXX")
head -c 1500000 /dev/urandom >"$samples/holiday-in-the-mountains-with-the-whole-family.jpeg"
head -c 42000 /dev/urandom >"$samples/report.pdf"
head -c 300 /dev/urandom >"$samples/notes.txt"
queue=("$samples/holiday-in-the-mountains-with-the-whole-family.jpeg" "$samples/report.pdf" "$samples/notes.txt")

if [[ ${TROVANE_SHOTS:-all} == all ]]; then
shot splash en 1280x720 0.8
for language in en ar de ja; do
  shot "desktop-$language" "$language" 1280x720 6 "${queue[@]}"
  # The narrowest desk: the library's tabs and buttons keep their words.
  shot "desktop-narrow-$language" "$language" 796x720 6 "${queue[@]}"
  shot "phone-$language" "$language" 420x860 6 "${queue[@]}"
done
# The device screens: none paired, then several (records of throw-away profiles whose
# addresses are moved to loopback, so nothing leaves this machine).
records=$(mktemp -d "$WORK/records.XXXXXX")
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
fi
# The Bluetooth page with devices nearby. This machine has no adapter: the program's
# made-up radios (TROVANE_DEMO_BLUETOOTH=1) stand in, their devices on loopback.
if [[ ${TROVANE_SHOTS:-all} == all || ${TROVANE_SHOTS:-all} == ble-scanner ]]; then
  for language in en ar; do
    TROVANE_DEMO_BLUETOOTH=1 SHOT_SHOW=ble-scanner SHOT_PEERS="" shot "ble-scanner-desktop-$language" "$language" 1280x720 6
    TROVANE_DEMO_BLUETOOTH=1 SHOT_SHOW=ble-scanner SHOT_PEERS="" shot "ble-scanner-phone-$language" "$language" 420x860 6
  done
  TROVANE_DEMO_BLUETOOTH=1 SHOT_SHOW=ble-scanner SHOT_PEERS="" shot "ble-scanner-desktop-de" de 1280x720 6
fi
if [[ ${TROVANE_SHOTS:-all} == ble-scanner ]]; then
  echo "screenshots: $OUT"
  exit 0
fi
# --- Sync and received files -----------------------------------------------------------
# These run the window on a loopback address of its own, with the other device a
# `trovane-cli receive` on another, and click through with xdotool. Clicks are given
# for the left-to-right layout and mirrored for Arabic.
WINDOW_ADDRESS=127.0.53.2
OTHER_ADDRESS=127.0.53.1
free_port() { python3 -c 'import socket,sys; s=socket.socket(); s.bind((sys.argv[1],0)); print(s.getsockname()[1])' "$1"; }

# A window profile whose receiving folder holds files from a phone.
received_profile() {
  local profile receipts
  profile=$(mktemp -d "$WORK/profile.XXXXXX")
  receipts="$profile/Documents/Trovane Receipts"
  mkdir -p "$receipts/Pixel 9/DCIM" "$receipts/Pixel 9/Documents"
  for picture in lake:'#326BFF-#57E3B6' dunes:'#F7B733-#D93636' night:'#1B2233-#326BFF'; do
    convert -size 480x360 "gradient:${picture#*:}" "$receipts/Pixel 9/DCIM/${picture%%:*}.png"
  done
  cp "$receipts/Pixel 9/DCIM/lake.png" "$receipts/boarding pass.png"
  head -c 3200000 /dev/urandom >"$receipts/Pixel 9/DCIM/birthday-candles-and-the-whole-family-singing.mp4"
  head -c 81000 /dev/urandom >"$receipts/Pixel 9/Documents/lease-agreement-2026.pdf"
  head -c 250000 /dev/urandom >"$receipts/voice memo.m4a"
  head -c 61000 /dev/urandom >"$receipts/invoice 0412.pdf"
  echo "$profile"
}

# scene NAME LANGUAGE WIDTHxHEIGHT PROFILE PORT DELAY [CLICK_X,CLICK_Y...]
scene() {
  local name=$1 language=$2 geometry=$3 profile=$4 port=$5 delay=$6
  shift 6
  local width=${geometry%x*}
  local clicks=()
  for click in "$@"; do
    local x=${click%,*} y=${click#*,}
    [[ $language == ar ]] && x=$((width - x))
    clicks+=("$x,$y")
  done
  xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    out=$1; trovane=$2; profile=$3; language=$4; geometry=$5; delay=$6; address=$7; port=$8; shift 8
    HOME="$SHOT_HOME" QT_QPA_PLATFORM=xcb "$trovane" --profile "$profile" --language "$language" \
      --bind "$address" --port "$port" -geometry "$geometry+0+0" &
    pid=$!
    sleep 4
    for click in "$@"; do
      xdotool mousemove "${click%,*}" "${click#*,}" click 1
      sleep 0.8
    done
    # Away from the last button, so no tooltip covers the view.
    xdotool mousemove "$(( ${geometry%x*} - 2 ))" "$(( ${geometry#*x} / 2 ))"
    sleep "$delay"
    import -window root -crop "$geometry+0+0" "$out"
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  ' scene "$OUT/$name.png" "$TROVANE" "$profile" "$language" "$geometry" "$delay" "$WINDOW_ADDRESS" "$port" "${clicks[@]}"
  echo "$OUT/$name.png"
}

# other_device PROFILE PORT: starts the other device (`trovane-cli receive` in a new
# profile, $OTHER_DIR, process $OTHER_PID) and pairs the window's PROFILE with it,
# receiving at PORT.
other_device() {
  local profile=$1 port=$2 record
  OTHER_DIR=$(mktemp -d "$WORK/other.XXXXXX")
  "$CLI" --profile "$OTHER_DIR" receive --bind "$OTHER_ADDRESS" --port "$(free_port "$OTHER_ADDRESS")" \
    --accept-all >"$OTHER_DIR/out.txt" 2>/dev/null &
  OTHER_PID=$!
  for _ in $(seq 50); do [[ -s $OTHER_DIR/out.txt ]] && break; sleep 0.2; done
  record=$(head -n 1 "$OTHER_DIR/out.txt")
  "$CLI" --profile "$profile" pair --bind "$WINDOW_ADDRESS" --port "$port" "$record" >/dev/null
}

# A Sync of many small files that is still running when the picture is taken: the
# window runs saved Syncs at start-up. The other device starts empty every time.
sync_scene() {
  local name=$1 language=$2 geometry=$3
  local other profile port record device folder receiver
  profile=$(received_profile)
  port=$(free_port "$WINDOW_ADDRESS")
  other_device "$profile" "$port"
  other=$OTHER_DIR receiver=$OTHER_PID
  record=$(head -n 1 "$other/out.txt")
  device=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["deviceId"])' "$record")
  folder="$profile/Camera Roll"
  mkdir -p "$folder"
  for i in $(seq -w 1 3000); do head -c 6000 /dev/urandom >"$folder/IMG_$i.jpg"; done
  "$CLI" --profile "$profile" sync add "$folder" --to "$device" >/dev/null
  scene "$name" "$language" "$geometry" "$profile" "$port" 4
  kill "$receiver"
  wait "$receiver" 2>/dev/null || true
  OTHER_PID=""
  rm -rf "$other" "$profile"
}

# received_scene NAME LANGUAGE WIDTHxHEIGHT [CLICK_X,CLICK_Y...]
received_scene() {
  local name=$1 language=$2 geometry=$3 profile
  shift 3
  profile=$(received_profile)
  scene "$name" "$language" "$geometry" "$profile" "$(free_port "$WINDOW_ADDRESS")" 1.5 "$@"
  rm -rf "$profile"
}

# key_scene NAME LANGUAGE WIDTHxHEIGHT PROFILE PORT KEYS [ARGUMENTS...]
# Gives the window input focus (there is no window manager to do it) and presses KEYS
# in turn: xdotool key names ("Tab*3" presses Tab three times), "sleep:SECONDS",
# "click:X,Y" (given for left to right, mirrored for Arabic) and "shot:LABEL", which
# takes the picture NAME-LABEL.png there.
key_scene() {
  local name=$1 language=$2 geometry=$3 profile=$4 port=$5 keys=$6
  shift 6
  xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
    out=$1; trovane=$2; profile=$3; language=$4; geometry=$5; address=$6; port=$7; keys=$8; shift 8
    HOME="$SHOT_HOME" QT_QPA_PLATFORM=xcb "$trovane" --profile "$profile" --language "$language" \
      --bind "$address" --port "$port" -geometry "$geometry+0+0" "$@" &
    pid=$!
    sleep 4
    window=$(xdotool search --sync --onlyvisible --pid "$pid" | tail -n 1)
    xdotool windowfocus --sync "$window"
    for key in $keys; do
      case $key in
        shot:*)
          sleep 0.4
          import -window root -crop "$geometry+0+0" "$out-${key#shot:}.png"
          echo "$out-${key#shot:}.png" ;;
        sleep:*) sleep "${key#sleep:}" ;;
        click:*)
          x=${key#click:}; y=${x#*,}; x=${x%,*}
          [[ $language == ar ]] && x=$(( ${geometry%x*} - x ))
          xdotool mousemove "$x" "$y" click 1
          sleep 0.5 ;;
        *\**) xdotool key --delay 150 --repeat "${key#*\*}" "${key%\**}" ;;
        *) xdotool key "$key"; sleep 0.2 ;;
      esac
    done
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  ' key_scene "$OUT/$name" "$TROVANE" "$profile" "$language" "$geometry" "$WINDOW_ADDRESS" "$port" "$keys" "$@"
}

# The whole window walked with Tab and Shift+Tab, pictures along the way; Enter opens
# the app menu and Escape closes it.
keyboard_scene() {
  local name=$1 language=$2 geometry=$3
  local profile
  profile=$(received_profile)
  key_scene "$name" "$language" "$geometry" "$profile" "$(free_port "$WINDOW_ADDRESS")" \
    "Tab shot:tab01 Tab shot:tab02 Tab shot:tab03 Tab shot:tab04 Tab*2 shot:tab06 Tab*2 shot:tab08 \
     Tab*4 shot:tab12 Tab*4 shot:tab16 Tab*4 shot:tab20 shift+Tab*3 shot:back03" "${queue[@]}"
  rm -rf "$profile"
}

# A send from the window to a `trovane-cli receive` on loopback, taken mid-way: many
# files and a large one queued, then, from the keyboard, the app menu (MENU_TABS Tabs
# away), its first entry ("Send to device", where a menu opened from the keyboard
# starts) and Enter in the choose-device dialog; then, once that dialog has gone (a
# click while it closes falls on its shade), the keys AFTER (the desk keeps its side
# column on Devices while a send runs).
transfer_scene() {
  local name=$1 language=$2 geometry=$3 menu_tabs=$4 after=${5:-}
  local profile port
  profile=$(mktemp -d "$WORK/profile.XXXXXX")
  port=$(free_port "$WINDOW_ADDRESS")
  other_device "$profile" "$port"
  key_scene "$name" "$language" "$geometry" "$profile" "$port" \
    "sleep:1 Tab*$menu_tabs Return sleep:0.6 Return sleep:1.5 Return sleep:0.8 $after sleep:$TRANSFER_WAIT shot:mid" \
    "${transfer_files[@]}"
  kill "$OTHER_PID"
  wait "$OTHER_PID" 2>/dev/null || true
  OTHER_PID=""
  rm -rf "$OTHER_DIR" "$profile"
}

# The legal page, opened from the app menu with the keyboard.
legal_scene() {
  local name=$1 language=$2 geometry=$3
  local profile
  profile=$(mktemp -d "$WORK/profile.XXXXXX")
  key_scene "$name" "$language" "$geometry" "$profile" "$(free_port "$WINDOW_ADDRESS")" "$LEGAL_KEYS"
  rm -rf "$profile"
}

if [[ ${TROVANE_SHOTS:-all} == @(all|keyboard) ]]; then
  for language in en ar; do
    keyboard_scene "keyboard-desktop-$language" "$language" 1280x720
    keyboard_scene "keyboard-phone-$language" "$language" 420x860
  done
fi
if [[ ${TROVANE_SHOTS:-all} == @(all|transfer-legal) ]]; then
  # A large film and many small pictures, handed over as files (as "Open with" does).
  transfer_root=$(mktemp -d "$WORK/send.XXXXXX")
  head -c 600000000 /dev/zero >"$transfer_root/holiday-film.mp4"
  transfer_files=("$transfer_root/holiday-film.mp4")
  for i in $(seq -w 1 300); do
    head -c 6000 /dev/urandom >"$transfer_root/IMG_$i.jpg"
    transfer_files+=("$transfer_root/IMG_$i.jpg")
  done
  TRANSFER_WAIT=${TRANSFER_WAIT:-0.3}
  for language in en ar; do
    # The menu is the third stop on the desk, after the phone's four tabs on a phone.
    transfer_scene "transfer-desktop-$language" "$language" 1280x720 3 click:1200,96
    transfer_scene "transfer-phone-$language" "$language" 420x860 5
  done
  rm -rf "$transfer_root"
  # The app menu's fifth entry is the legal page (the menu opens on its first).
  for language in en ar de; do
    LEGAL_KEYS="Tab*3 Return sleep:0.6 Down*4 Return sleep:1.5 shot:page" \
      legal_scene "legal-desktop-$language" "$language" 1280x720
  done
  LEGAL_KEYS="Tab*5 Return sleep:0.6 Down*4 Return sleep:1.5 shot:page" legal_scene "legal-phone-en" en 420x860
fi
[[ ${TROVANE_SHOTS:-all} == @(all|sync-received) ]] || { echo "screenshots: $OUT"; exit 0; }

for language in en ar; do
  sync_scene "desktop-sync-$language" "$language" 1280x720
  sync_scene "phone-sync-$language" "$language" 420x860
  # Desk: the Received files tab, then the view button for the list.
  received_scene "desktop-received-grid-$language" "$language" 1280x720 330,33
  received_scene "desktop-received-list-$language" "$language" 1280x720 330,33 742,88
  # Phone: the Received tab, then the view button of the app bar.
  received_scene "phone-received-grid-$language" "$language" 420x860 157,830
  received_scene "phone-received-list-$language" "$language" 420x860 157,830 274,28
done
received_scene "desktop-received-grid-de" de 1280x720 330,33

echo "screenshots: $OUT"
