#!/usr/bin/env bash
# The Windows programs end to end under Wine, in a fresh Wine prefix on a private Xvfb
# screen and in a network namespace of its own (loopback only):
#   1. the installer installs silently, per user;
#   2. trovane-cli.exe receives a tree from the Linux trovane-cli, names that Windows
#      cannot store or that name a device among them, and sends a file back;
#   3. trovane.exe shows its window (a screenshot after the first frame, in English and
#      in Arabic); a second start exits with 0 and leaves the first window in front;
#   4. the uninstaller removes the program.
# usage: windows_e2e.sh <installer.exe> <Linux trovane-cli> <folder for screenshots>
set -euo pipefail
if [[ ${TROVANE_IN_NAMESPACE:-} != 1 ]]; then
  exec unshare -n env TROVANE_IN_NAMESPACE=1 bash "$0" "$@"
fi
ip link set lo up
INSTALLER=$(realpath "$1")
LINUX_CLI=$(realpath "$2")
SHOTS=$3
mkdir -p "$SHOTS"
SHOTS=$(realpath "$SHOTS")
WORK=$(mktemp -d /tmp/trovane-windows-e2e.XXXXXX)
export WINEPREFIX=$WORK/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINDOWS_ADDRESS=127.0.0.7
LINUX_ADDRESS=127.0.0.8
started=()
XVFB_PID=

cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  # This prefix's own wine server and the screen this script started, nothing else.
  wineserver -k 2>/dev/null || true
  [[ -n $XVFB_PID ]] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

step() { echo "windows_e2e: $*"; }
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# wait_for FILE REGEX SECONDS: until a line of FILE matches.
wait_for() {
  local deadline=$((SECONDS + $3))
  until grep -qE "$2" "$1" 2>/dev/null; do
    ((SECONDS < deadline)) || return 1
    sleep 0.2
  done
}

# A private screen; Xvfb picks a free display number and says which.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XVFB_PID=$!
wait_for "$WORK/display" '^[0-9]+$' 20 || fail "Xvfb did not start"
export DISPLAY=:$(cat "$WORK/display")

step "fresh Wine prefix"
# Creating a prefix now and then ends with a stray status (seen: 53) though the prefix
# is usable after a second try; a prefix that fails twice is a real failure.
if ! { wine wineboot -i >"$WORK/wineboot.log" 2>&1 && wineserver -w; }; then
  step "the prefix did not come up ($(tail -n 1 "$WORK/wineboot.log")); once more"
  wineserver -k 2>/dev/null || true
  wine wineboot -i >"$WORK/wineboot.log" 2>&1 || fail "wineboot: $(tail -n 3 "$WORK/wineboot.log")"
  wineserver -w
fi
# Windows' interface font is not in Wine; the same family as on Linux stands in for it.
# Every program of the prefix runs on Wine's own desktop, which draws the window frames
# (the screen has no window manager) and keeps one set of windows for all of them.
cat >"$WORK/settings.reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1600x1000"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"Segoe UI"="Noto Sans"
"Tahoma"="Noto Sans"
"MS Shell Dlg"="Noto Sans"
"MS Shell Dlg 2"="Noto Sans"
EOF
wine regedit "$WORK/settings.reg" >/dev/null 2>&1
wineserver -w

step "silent install"
wine "$INSTALLER" /S >/dev/null 2>&1
wineserver -w
LOCAL_APP_DATA=$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
APP_DIR_WINDOWS="$LOCAL_APP_DATA\\Programs\\Trovane"
APP_DIR=$(winepath -u "$APP_DIR_WINDOWS" 2>/dev/null)
START_MENU=$(winepath -u "$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')\\Microsoft\\Windows\\Start Menu\\Programs" 2>/dev/null)
[[ -f $APP_DIR/trovane.exe && -f $APP_DIR/trovane-cli.exe && -f $APP_DIR/uninstall.exe ]] ||
  fail "the installer did not put the programs into $APP_DIR_WINDOWS"
[[ -f $START_MENU/Trovane.lnk ]] || fail "no Start-menu entry in $START_MENU"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Trovane' /v DisplayVersion 2>/dev/null |
  grep -q DisplayVersion || fail "the uninstaller is not registered for the user"
step "installed into $APP_DIR_WINDOWS"

step "default places: settings in the user's app-data folder, received files in Documents"
wine "$APP_DIR_WINDOWS\\trovane-cli.exe" receiving-folder >"$WORK/receiving-folder.out" 2>&1 ||
  fail "receiving-folder failed: $(cat "$WORK/receiving-folder.out")"
DOCUMENTS=$(wine cmd /c 'echo %USERPROFILE%\Documents' 2>/dev/null | tr -d '\r')
expected_folder="$DOCUMENTS\\Trovane Receipts"
shown_folder=$(tr -d '\r' <"$WORK/receiving-folder.out" | head -1)
[[ ${shown_folder//\//\\} == "$expected_folder" ]] ||
  fail "the receiving folder is $shown_folder, not $expected_folder"
[[ -f $(winepath -u "$LOCAL_APP_DATA\\Trovane\\settings.sqlite" 2>/dev/null) ]] ||
  fail "no settings in $LOCAL_APP_DATA\\Trovane"
step "receiving folder $shown_folder, settings in $LOCAL_APP_DATA\\Trovane"

# The tree the Linux side sends: names Windows cannot store as they are, device names,
# names that differ only in letter case, and a path longer than 260 characters.
TREE=$WORK/tree
mkdir -p "$TREE/sub"
printf 'plain\n' >"$TREE/plain.txt"
printf 'con\n' >"$TREE/CON"
printf 'con.txt\n' >"$TREE/con.txt"
printf 'aux\n' >"$TREE/aux.tar.gz"
printf 'nul\n' >"$TREE/sub/NUL.json"
printf 'com1\n' >"$TREE/COM1.log"
printf 'lpt9\n' >"$TREE/lpt9"
printf 'dot\n' >"$TREE/ends with dot."
printf 'colon\n' >"$TREE/a:b?c*.txt"
printf 'upper\n' >"$TREE/Report.txt"
printf 'lower\n' >"$TREE/report.TXT"
printf 'mixed\n' >"$TREE/REPORT.txt"
long=$TREE
for piece in 1 2 3 4 5 6; do long=$long/folder-with-a-long-name-number-$piece-of-six-to-pass-the-limit; done
mkdir -p "$long"
printf 'long\n' >"$long/the-last-file-of-a-path-longer-than-two-hundred-and-sixty-characters.txt"

step "trovane-cli.exe receives on $WINDOWS_ADDRESS"
mkdir -p "$WINEPREFIX/drive_c/e2e"
wine "$APP_DIR_WINDOWS\\trovane-cli.exe" --profile 'C:\e2e\windows' --verbose receive --bind $WINDOWS_ADDRESS --accept-all \
  >"$WORK/windows-receive.out" 2>"$WORK/windows-receive.err" &
windows_receiver=$!
started+=("$windows_receiver")
wait_for "$WORK/windows-receive.out" '"deviceId"' 120 || {
  cat "$WORK/windows-receive.err" >&2
  fail "the Windows receiver printed no record"
}
windows_record=$(grep -m1 '"deviceId"' "$WORK/windows-receive.out" | tr -d '\r')
windows_id=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["deviceId"])' "$windows_record")

step "Linux trovane-cli pairs and sends the tree"
"$LINUX_CLI" --profile "$WORK/linux" pair --bind $LINUX_ADDRESS --yes "$windows_record" </dev/null >"$WORK/pair.out" ||
  fail "pairing with the Windows receiver failed: $(cat "$WORK/pair.out")"
"$LINUX_CLI" --profile "$WORK/linux" send --to "$windows_id" "$TREE" </dev/null >"$WORK/send.out" 2>&1 ||
  fail "sending to the Windows receiver failed: $(tail -5 "$WORK/send.out")
the receiver said: $(tail -20 "$WORK/windows-receive.err")"
kill "$windows_receiver" 2>/dev/null || true
wait "$windows_receiver" 2>/dev/null || true

RECEIVED=$WINEPREFIX/drive_c/e2e/windows/Documents/Trovane\ Receipts
python3 - "$TREE" "$RECEIVED" "$SHOTS/received-names.txt" <<'EOF'
import os, sys
sent, received, table = sys.argv[1:4]
# Each sent file's content is unique: find what each became.
by_content = {}
for folder, _, files in os.walk(received):
    for name in files:
        path = os.path.join(folder, name)
        by_content.setdefault(open(path, 'rb').read(), []).append(os.path.relpath(path, received))
rows, missing = [], []
for folder, _, files in os.walk(sent):
    for name in sorted(files):
        path = os.path.join(folder, name)
        got = by_content.get(open(path, 'rb').read(), [])
        sent_name = os.path.relpath(path, sent)
        if len(sent_name) > 60:
            sent_name = sent_name[:20] + '...' + sent_name[-30:]
        became = got[0] if got else 'MISSING'
        if len(became) > 60:
            became = became[:20] + '...' + became[-30:]
        full = 'C:\\e2e\\windows\\Documents\\Trovane Receipts\\' + got[0] if got else ''
        rows.append((sent_name, became, len(full)))
        if not got:
            missing.append(sent_name)
with open(table, 'w') as out:
    out.write(f"{'sent (Linux, below tree/)':<45} {'received (below Trovane Receipts)':<48} full path length\n")
    for row in sorted(rows):
        out.write(f"{row[0]:<45} {row[1]:<48} {row[2]}\n")
print(open(table).read(), end='')
if missing:
    sys.exit(f"not received as a file of its own: {missing}")
EOF

step "trovane-cli.exe sends a file back to the Linux receiver"
"$LINUX_CLI" --profile "$WORK/linux" receive --bind $LINUX_ADDRESS --accept-all </dev/null >"$WORK/linux-receive.out" 2>&1 &
linux_receiver=$!
started+=("$linux_receiver")
wait_for "$WORK/linux-receive.out" '"deviceId"' 30 || fail "the Linux receiver printed no record"
linux_id=$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["deviceId"])' \
  "$(grep -m1 '"deviceId"' "$WORK/linux-receive.out")")
printf 'sent back from Windows\n' >"$WINEPREFIX/drive_c/e2e/back.txt"
wine "$APP_DIR_WINDOWS\\trovane-cli.exe" --profile 'C:\e2e\windows' send --to "$linux_id" 'C:\e2e\back.txt' \
  >"$WORK/windows-send.out" 2>&1 || fail "sending from Windows failed: $(tail -5 "$WORK/windows-send.out")"
# Received files go below a folder named after the sending device.
arrived=$(find "$WORK/linux/Documents/Trovane Receipts" -name back.txt | head -1)
[[ -n $arrived ]] && cmp -s "$WINEPREFIX/drive_c/e2e/back.txt" "$arrived" ||
  fail "the file sent from Windows did not arrive on Linux: $(tail -3 "$WORK/windows-send.out")"
kill "$linux_receiver" 2>/dev/null || true

# Ends every program of this prefix (the window runs as a child of cmd).
stop_wine() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}

# start_window NAME [ARGUMENTS]: trovane.exe with Qt Quick's OpenGL back end (Wine's
# Direct3D cannot compile Qt's shaders). Wine passes no QT_ variable; cmd sets
# them. Wine's cmd takes no quoted program after "&&"; the test prefix's path has no blank.
start_window() {
  local name=$1
  shift
  wine cmd /c "set QSG_RHI_BACKEND=opengl&& \
$APP_DIR_WINDOWS\\trovane.exe --profile C:\\e2e\\$name --bind $WINDOWS_ADDRESS --print-first-frame $*" \
    >"$WORK/$name.out" 2>&1 &
  wait_for "$WORK/$name.out" 'first frame after' 120 || fail "trovane.exe ($name) drew no first frame: $(tail -5 "$WORK/$name.out")"
  grep -m1 'first frame after' "$WORK/$name.out" | tr -d '\r' | sed "s/^/windows_e2e: start-up under Wine ($name): /"
  # The splash runs its animation; the screenshot shows the home screen after it.
  sleep 6
  import -window root "$SHOTS/trovane-$name.png"
}
# Whether a trovane.exe of this prefix runs.
window_running() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    if { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" &&
      { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -q 'trovane\.exe'; then
      return 0
    fi
  done
  return 1
}

step "trovane.exe shows its window"
start_window window-ar --language ar
stop_wine
start_window window
window_running || fail "trovane.exe is not running after its first frame"
step "a second start brings the first window forward and hands it a file to send"
second=0
wine "$APP_DIR_WINDOWS\\trovane.exe" --profile 'C:\e2e\window' 'C:\e2e\back.txt' >"$WORK/second.out" 2>&1 ||
  second=$?
((second == 0)) || fail "the second start exited with $second"
window_running || fail "the first window went away at the second start"
import -window root "$SHOTS/trovane-after-second-start.png"
stop_wine

step "silent uninstall"
wine "$APP_DIR_WINDOWS\\uninstall.exe" /S >/dev/null 2>&1
# The uninstaller runs a copy of itself from the temporary folder and returns at once.
wineserver -w
[[ ! -e $APP_DIR/trovane.exe && ! -e $START_MENU/Trovane.lnk ]] || fail "the uninstaller left the program behind"
echo "PASS: Windows end to end under Wine (screenshots and the names table in $SHOTS)"
