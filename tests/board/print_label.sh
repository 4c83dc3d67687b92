#!/usr/bin/env bash
# Prints one label through the aarch64 labeld running under user-mode qemu and checks the TSPL
# program that reaches the printer. Given a native program directory as well, the same design
# is printed there too and both printers must receive the very same bytes: the board has to
# put exactly the dots on paper that the previews on a development machine promise.
#
#   tests/board/print_label.sh BOARD_APP_DIR [NATIVE_APP_DIR]
#
# Needs root (a private mount and network namespace: /dev/usb/lp0 is a regular file there and
# port 5000 is the namespace's own), unshare, ip, curl and qemu-aarch64(-static).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
PASSWORD='board test 7'
# 50 x 30 mm at 203 dpi is 399 x 239 dots: 50 bytes a row.
BYTES_PER_ROW=50
ROWS=239
COPIES=2
HEAD=$'SIZE 50 mm,30 mm\r\nGAP 2 mm,0 mm\r\nDENSITY 8\r\nSPEED 4\r\nDIRECTION 1\r\nREFERENCE 0,0\r\nCLS\r\nCODEPAGE 936\r\nBITMAP 0,0,'"$BYTES_PER_ROW,$ROWS,1,"
TAIL=$'\r\nPRINT '"$COPIES"$'\r\n'

# Runs inside the namespaces: one service, one print, then SIGINT.
#   inside WORK_DIR OUT_DIR LAUNCHER...
inside() {
  local work=$1 out=$2
  shift 2
  ip link set lo up
  mount -t tmpfs tmpfs /dev/usb
  : > /dev/usb/lp0

  cd "$work"
  LABELD_ADMIN_PASSWORD=$PASSWORD "$@" ./labeld > "$out/stdout" 2> "$out/stderr" &
  local pid=$!
  # qemu translates every instruction on first use, so the start takes seconds, not milliseconds.
  local up=false
  for _ in $(seq 600); do
    if [ "$(curl -s -o /dev/null -w '%{http_code}' -X OPTIONS http://127.0.0.1:5000/ || true)" = 200 ]; then
      up=true
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if ! $up; then
    echo "the service did not come up" > "$out/failure"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" || true
    return 0
  fi

  curl -s -u "admin:$PASSWORD" -H 'Content-Type: application/json' --data-binary "@$here/design.json" \
    -o "$out/reply" -w '%{http_code}' http://127.0.0.1:5000/print_label_wysiwyg > "$out/reply_status" || true
  # The reply means queued; the worker writes the device a moment later.
  for _ in $(seq 300); do
    [ "$(tail -c 9 /dev/usb/lp0)" = "PRINT $COPIES"$'\r' ] && break
    sleep 0.1
  done
  cp /dev/usb/lp0 "$out/printed"

  kill -INT "$pid"
  local status=0
  wait "$pid" || status=$?
  echo "$status" > "$out/exit_status"
}

if [ "${1:-}" = --inside ]; then
  shift
  inside "$@"
  exit 0
fi

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 BOARD_APP_DIR [NATIVE_APP_DIR]" >&2; exit 2; }
board_app=$(cd "$1" && pwd)
native_app=""
[ $# -eq 2 ] && native_app=$(cd "$2" && pwd)
qemu=$(command -v qemu-aarch64-static || command -v qemu-aarch64 || true)
[ -n "$qemu" ] || { echo "no qemu-aarch64: run scripts/install-deps --board" >&2; exit 2; }

scratch=$(mktemp -d /tmp/labeld-board-e2e-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# The device folder must exist for the namespace's tmpfs to cover it.
mkdir -p /dev/usb

passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}

# run_service NAME APP_DIR LAUNCHER...: prints the design; results land in $scratch/NAME.
run_service() {
  local name=$1 app=$2
  shift 2
  mkdir -p "$scratch/$name/out"
  "$here/../support/copy_program_dir" "$app" "$scratch/$name/app"
  unshare --mount --net --propagation private \
    bash "$0" --inside "$scratch/$name/app" "$scratch/$name/out" "$@"
}

file_size() { stat -c %s "$1"; }
has() { grep -qF -- "$2" "$1"; }
count_files() { find "$1" -name "$2" -type f | wc -l; }

# The TSPL program of the design, checked piece by piece.
program_is_whole() {
  local size=$((${#HEAD} + BYTES_PER_ROW * ROWS + ${#TAIL}))
  [ "$(file_size "$1")" -eq "$size" ] || { echo "printed $(file_size "$1") bytes, want $size"; return 1; }
  [ "$(head -c ${#HEAD} "$1")" = "$HEAD" ] || { echo "the header differs"; return 1; }
  [ "$(tail -c ${#TAIL} "$1" | od -An -c)" = "$(printf '%s' "$TAIL" | od -An -c)" ] || { echo "the end differs"; return 1; }
}

# A label with ink on it, and not solid black either: bit 1 is white, so a white byte is 0xFF.
bitmap_has_ink() {
  local bytes inked white
  bytes=$(tail -c +$((${#HEAD} + 1)) "$1" | head -c $((BYTES_PER_ROW * ROWS)) | od -An -v -tu1 | tr -s ' ' '\n' | grep -v '^$')
  inked=$(grep -cv '^255$' <<< "$bytes" || true)
  white=$(grep -c '^255$' <<< "$bytes" || true)
  [ "$inked" -gt 100 ] && [ "$white" -gt 100 ] || { echo "$inked bytes with ink, $white white"; return 1; }
}

check_board_print() {
  local out=$scratch/board/out work=$scratch/board/app
  if [ -e "$out/failure" ]; then
    check "the aarch64 service comes up under qemu" false
    sed 's/^/  stderr: /' "$out/stderr" | tail -20
    return
  fi
  check "the print request is answered 200 success" \
    bash -c '[ "$(cat "$1/reply_status")" = 200 ] && grep -qF "\"status\":\"success\"" "$1/reply" || { cat "$1/reply"; false; }' _ "$out"
  check "the printer receives the whole TSPL program" program_is_whole "$out/printed"
  check "the printed bitmap holds the label" bitmap_has_ink "$out/printed"
  check "the task lands in the history with preview and record" \
    bash -c '[ "$(find "$1/history" -mindepth 2 -name metadata.json | wc -l)" = 1 ] && [ "$(find "$1/history" -mindepth 2 -name "label_preview__*.png" | wc -l)" = 1 ]' _ "$work"
  check "the diagnostic image is written" bash -c '[ "$(find "$1/static/uploads" -name "debug_rendered__*.png" | wc -l)" = 1 ]' _ "$work"
  check "the log records the queued job" has "$work/printer_backend.log" "WYSIWYG print task added to queue."
  check "every element is drawn" bash -c '[ "$(grep -c "successfully rendered and pasted" "$1")" = 5 ]' _ "$work/printer_backend.log"
  # Without a camera on the build machine, the module still has to load and start the board's
  # libcamera: the set-up then fails for want of a camera, not for want of the library.
  check "the camera module loads the board's libcamera" \
    bash -c 'grep -q "摄像头初始化失败" "$1" && ! grep -q "模块未找到" "$1"' _ "$work/printer_backend.log"
  check "an interrupt ends the service with status 0" bash -c '[ "$(cat "$1/exit_status")" = 0 ]' _ "$out"
}

run_service board "$board_app" "$qemu" -L /
check_board_print

if [ -n "$native_app" ]; then
  run_service native "$native_app"
  check "the native build prints the same bytes as the board" \
    cmp "$scratch/native/out/printed" "$scratch/board/out/printed"
fi

if [ "$failed" -gt 0 ]; then
  echo "--- aarch64 service log"
  tail -40 "$scratch/board/app/printer_backend.log" 2>/dev/null || true
fi
echo "board e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
