#!/usr/bin/env bash
# powerloss.sh [BUILD_DIR] [SECONDS] [ROUNDS] [MAX_LOST]
#
# How much of a recording a power loss takes. As root: an ext4 file system on a loop device, in a
# mount namespace of its own; VX_Scan records two channels from the simulated unit into it for
# SECONDS; then the device's content is copied while VX_Scan goes on writing: what the disk holds
# at that instant, as a power loss leaves it. The copy is mounted (its journal replayed, as at the
# next boot) and its recording counted as the readers restore it. Prints, per round, the records
# VX_Scan had written and those on the copy, and the seconds of records between their last ones;
# with MAX_LOST, the exit status is 1 when a round lost more seconds than that (or everything).
# The test recording_powerloss runs it so.
set -euo pipefail
# Started with an emptied environment, the shell searches a default PATH it does not export.
if [[ $(export -p) != *'declare -x PATH='* ]]; then
  export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
fi
build=$(realpath "${1:-build}")
seconds=${2:-20}
rounds=${3:-3}
maxLost=${4:-}
[ "$(id -u)" = 0 ] || { echo "powerloss: run as root (loop devices, mounts)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/powerloss.XXXXXX")
trap 'rm -rf "$work"' EXIT

unshare -m -n --propagation private bash -s "$build" "$seconds" "$rounds" "$work" "$maxLost" <<'INNER'
set -euo pipefail
build=$1 seconds=$2 rounds=$3 work=$4 maxLost=$5
status=0
# A network of its own: the unit's fixed port is free whatever else runs.
ip link set lo up
modules=$build/suite/Modules
lastRecord() { # the time (FILETIME) of the last whole record of a two-channel recording, and the count
  /usr/bin/python3 - "$1" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
if len(data) < 416: print(0, 0); sys.exit()
samples = struct.unpack_from("<i", data, 28)[0]
start, size = 1536 + 4 * samples, 44 + 4 * samples
n = 0
while start + (n + 1) * size <= len(data) and struct.unpack_from("<i", data, start + n * size + 24)[0] == n % 2 + 1:
    n += 1
n -= n % 2
print(struct.unpack_from("<Q", data, start + (n - 1) * size)[0] if n else 0, n)
PY
}
for round in $(seq 1 "$rounds"); do
  img=$work/disk.img snap=$work/snap.img root=$work/mnt
  rm -f "$img" "$snap"; truncate -s 512M "$img"; mkfs.ext4 -q -F "$img"
  mkdir -p "$root" "$work/snapmnt"
  mount -o loop "$img" "$root"
  mkdir -p "$root/Modules" "$root/work" "$root/run" "$root/bin"; chmod 700 "$root/run"
  cp "$modules/VX_Scan" "$modules/VX_Scan.rcc" "$root/Modules/"
  printf 'DebugLog=Yes\r\nLanguage=en\r\nSamplesNum=511\r\n' > "$root/VX.cfg"
  printf 'ports;RS232;b;9;RS485;b;8' > "$root/Ports.txt"
  printf '#!/bin/sh\nexit 0\n' > "$root/bin/ip"; chmod 755 "$root/bin/ip"
  # An X server of its own: a free display it chooses itself.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 & xvfb=$!
  trap 'kill -9 $xvfb ${sim:-} ${scan:-} 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=:$(head -1 "$work/display")
  "$build/tools/vx_radarsim" --port 28698 --channels 2 --streaming --rate 200 --quiet >/dev/null 2>&1 & sim=$!
  (cd "$root/work" && DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$root/run PATH=$root/bin:$PATH \
     exec "$root/Modules/VX_Scan" -s -channels=2 -zur3 >/dev/null 2>&1) & scan=$!
  log=$root/Modules/VX_Scan.log
  for _ in $(seq 600); do grep -qa "Channel 2 - initialization completed" "$log" 2>/dev/null && break; sleep 0.1; done
  DISPLAY=$display xdotool key Return
  for _ in $(seq 600); do grep -qa "GPR file has been created" "$log" 2>/dev/null && break; sleep 0.1; done
  file=$(grep -a "GPR file has been created" "$log" | head -1 | sed 's/.*GPR file has been created //' | tr -d '\r')
  case $file in /*) ;; *) file=$root/Modules/$file ;; esac
  sleep "$seconds"
  # The instant of the power loss: what VX_Scan had written, then what the device holds.
  read -r written writtenRecords < <(lastRecord "$file")
  cp --sparse=always "$img" "$snap"
  kill -9 "$scan" "$sim" "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true; rm -f "$work/display"
  umount "$root"
  mount -o loop "$snap" "$work/snapmnt"
  kept=$work/snapmnt/${file#"$root"/}
  if [ -f "$kept" ]; then read -r onDisk diskRecords < <(lastRecord "$kept"); size=$(stat -c %s "$kept"); else onDisk=0 diskRecords=0 size=missing; fi
  umount "$work/snapmnt"
  /usr/bin/python3 -c "
import sys
w, d = int(sys.argv[1]), int(sys.argv[2])
lost = (w - d) / 1e7 if d else float('inf')
print(f'round {sys.argv[5]}: written {sys.argv[3]} records, on the disk {sys.argv[4]} (file {sys.argv[6]} bytes): {lost:.2f} s of records lost')
sys.exit(1 if sys.argv[7] and not lost <= float(sys.argv[7]) else 0)
" "$written" "$onDisk" "$writtenRecords" "$diskRecords" "$round" "$size" "$maxLost" || status=1
done
exit $status
INNER
