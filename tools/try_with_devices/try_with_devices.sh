#!/usr/bin/env bash
# Starts kel_app beside emulated LED devices, so that the program can be tried with devices on
# any Linux machine: two network namespaces joined by a veth pair, the device emulator on one end
# with two units of four "Tile 500" panels, each unit's panels cabled in one daisy chain, and a
# unit of two "Cube Module" panels carrying factory calibration banks (when python3 has crcmod to
# write them), kel_app on the other end with that end chosen as its output interface and as its
# Art-Net/sACN interface. The emulator's end is the console's side too: it has an IPv4 address in
# kel_app's subnet, and a console started there (ip netns exec <namespace> ...) reaches kel_app. kel_app runs with private settings, temporary and runtime folders and with
# its crash monitor and reporter; everything made here is removed when they have all ended,
# except the operator's work: shows saved in the private home (the New Show wizard proposes its
# Documents folder) or the program's data folder, and crash reports saved there, are moved to the
# folder the script was started from and named on the output.
# Needs root (namespaces, raw sockets) and an X display (xvfb-run will do).
#
#   tools/try_with_devices/try_with_devices.sh [--build <dir>] [--seconds <n>] [--emulator-log <file>]
#                                              [-- kel_app arguments, e.g. a show file]
#
# --seconds ends kel_app after that many seconds (for scripted runs); the emulator's lines go
# to --emulator-log (default: a file in the private folder, printed at the end).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
started_in="$PWD"
build="$root/build"
seconds=""
emulator_log=""
app_args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --build) [[ -d "${2:-}" ]] || { echo "try_with_devices: --build takes a build folder" >&2; exit 2; }
             build="$(cd "$2" && pwd)"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --emulator-log) emulator_log="$2"; shift 2 ;;
    --) shift; app_args=("$@"); break ;;
    *) app_args+=("$1"); shift ;;
  esac
done

fail() { echo "try_with_devices: $*" >&2; exit 2; }
[[ $(id -u) -eq 0 ]] || fail "run as root (network namespaces and raw sockets)"
command -v ip >/dev/null || fail "ip (iproute2) is not installed"
[[ -n "${DISPLAY:-}" ]] || fail "no X display: run under xvfb-run or from a desktop session"
kel_app="$build/software/applications/kel_app/kel_app"
emulator="$build/tools/device_emulator/device_emulator"
# The crash programs are built beside kel_app, which finds its monitor there.
crash_programs=(t6_monitor t6_reporter)
for program in "$kel_app" "$emulator" "${crash_programs[@]/#/$(dirname "$kel_app")/}"; do
  [[ -x "$program" ]] || fail "build kel_app, t6_monitor, t6_reporter and device_emulator first (scripts/build)"
done
[[ -z "$seconds" || "$seconds" =~ ^[0-9]+$ ]] || fail "--seconds takes a whole number"

# The settings group is the program's version.
version="$(sed -n 's/.*program() { return SoftwareVersion{\([0-9]*\), \([0-9]*\), \([0-9]*\).*/\1.\2.\3/p' \
  "$root/software/meridane_components/pylon_core/version/software_version.h")"
[[ -n "$version" ]] || fail "cannot tell the program's version"

tag="kt$$"
ns_app="$tag-app"
ns_dev="$tag-dev"
link_app="${tag}a"
link_dev="${tag}d"
work="$(mktemp -d /tmp/try-with-devices.XXXXXX)"
emulator_pid=""
dump_watcher_pid=""
# The emulator's pixel dump grows by megabytes a second while a show plays, and its log of what it
# received by several megabytes a minute; past these sizes each starts again from empty, so it
# holds the latest frames and lines only.
pixel_dump_limit=$((64 * 1024 * 1024))
log_limit=$(( ${KEL_TRY_LOG_LIMIT_KB:-16384} * 1024 ))

# Every process started in kel_app's namespace: kel_app, and its crash monitor and reporter,
# which outlive a crashed kel_app.
app_processes() { ip netns pids "$ns_app" 2>/dev/null; }

# Moves a file or folder of the operator's to the folder the script was started from, under a
# name not taken there, and names it: keep <what> <path> <suffix>.
keep() {
  local name kept n=1
  name="$(basename "$2" "$3")"
  kept="$started_in/$name$3"
  while [[ -e "$kept" ]]; do kept="$started_in/$name ($$-$n)$3"; n=$((n + 1)); done
  mv "$2" "$kept" && echo "$1 kept: $kept"
}

cleanup() {
  set +e
  # Crash reports and shows saved in the private folders are the operator's: they are kept (a
  # show is a file or, in the folder form, a folder; a lock left beside it is not kept).
  for folder in "$work/home" "$work/data"; do
    [[ -d "$folder" ]] || continue
    while IFS= read -r -d '' report; do keep "crash report" "$report" .cdp; done \
      < <(find "$folder" -name '*.cdp' -type f -print0 2>/dev/null)
    while IFS= read -r -d '' show; do keep "show" "$show" .t6show; done \
      < <(find "$folder" -name '*.t6show' \( -type f -o -type d \) -prune -print0 2>/dev/null)
  done
  if [[ -n "$dump_watcher_pid" ]]; then
    kill "$dump_watcher_pid" 2>/dev/null
    wait "$dump_watcher_pid" 2>/dev/null
  fi
  if [[ -n "$emulator_pid" ]]; then
    echo quit >&3
    exec 3>&-
    for _ in $(seq 30); do kill -0 "$emulator_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$emulator_pid" 2>/dev/null
    wait "$emulator_pid" 2>/dev/null
  fi
  ip netns del "$ns_app" 2>/dev/null
  ip netns del "$ns_dev" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Interrupted or ended by a signal: the cleanup still runs.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

ip netns add "$ns_app"
ip netns add "$ns_dev"
ip link add "$link_app" type veth peer name "$link_dev"
ip link set "$link_app" netns "$ns_app"
ip link set "$link_dev" netns "$ns_dev"
for ns in "$ns_app" "$ns_dev"; do ip -n "$ns" link set lo up; done
ip -n "$ns_app" link set "$link_app" up
ip -n "$ns_dev" link set "$link_dev" up
# Art-Net and sACN travel over IPv4: kel_app's end and the console's end share a private subnet
# that exists only inside the two namespaces.
app_address="10.77.0.1"
console_address="10.77.0.2"
ip -n "$ns_app" addr add "$app_address/24" dev "$link_app"
ip -n "$ns_dev" addr add "$console_address/24" dev "$link_dev"

# Two units of four panels of a shipped library type (manufacturer 1, series 10, product 1),
# numbered 1 to 8 so that a show's fixtures 1 to 8 take them; each unit answers for itself as
# device 0 (its bridge), without which the program does not take its panels. The panels hold the
# features their type file declares, as a real unit does, so the program's writes of them land;
# they run at full brightness (feature 6), as a unit leaves the factory, which is outside the
# type's alarm band for it. Each unit's panels are cabled in one chain from its bridge (each
# device's port A leads downstream on its linkA, port B comes from upstream on its linkB; the
# last panel has port B only), which the Layout Wizard's "Layout Discovered Devices" lays out.
type_file() {
  local found
  found="$(grep -l "ManufacturerId=\"$1\" SeriesId=\"$2\" ProductId=\"$3\"" "$root"/resources/library/*.xml || true)"
  echo "${found%%$'\n'*}"
}
tile_file="$(type_file 1 10 1)"
[[ -n "$tile_file" ]] || fail "the library of $root/resources/library has no type 1.10.1"
# chained <unit> <position> <last>: the port and links of a device at that place in its unit's chain.
chained() {
  local base=$(( $1 * 256 )) port=21 link_a
  link_a="\"linkA\": \"$(printf '0x%x' $((base + $2)))\", "
  if [[ "$3" == last ]]; then port=5; link_a=""; fi
  if (( $2 == 0 )); then
    printf '"port": 21, "linkA": "0x%x", "linkB": "0xff"' "$base"
  else
    printf '"port": %d, %s"linkB": "0x%x"' "$port" "$link_a" $((base + $2 - 1))
  fi
}
tile() {
  printf '{ "typeKey": [1, 10, 1], "flags": 3, "typeFile": "%s", %s, "features": { "0": "%04x", "6": "ffff" } }' \
    "$tile_file" "$(chained "$2" "$3" "$4")" "$1"
}
bridge() {
  printf '{ "typeKey": [1, 1, 1], %s, "features": { "0": "0000" } }' "$(chained "$1" 0 first)"
}
units="{ \"mac\": \"02:00:00:00:0a:01\", \"statusVersion\": \"1.0\", \"bridge\": $(bridge 1),
    \"devices\": [ $(tile 1 1 1 -), $(tile 2 1 2 -), $(tile 3 1 3 -), $(tile 4 1 4 last) ] },
  { \"mac\": \"02:00:00:00:0a:02\", \"statusVersion\": \"1.0\", \"bridge\": $(bridge 2),
    \"devices\": [ $(tile 5 2 1 -), $(tile 6 2 2 -), $(tile 7 2 3 -), $(tile 8 2 4 last) ] }"

# Two panels of the shipped calibrated type (2.2.1), numbered 9 and 10, 32 pixels high (feature
# 40), each running its factory bank, written by the calibration bank writer the tests use, so
# that the Fixture Adjuster can read, adjust and store colour calibration.
cube_file="$(type_file 2 2 1)"
bank_writer="$root/software/applications/kel_app/appengine/calibration/tests/calibration_banks.py"
calibrated=""
if [[ -n "$cube_file" && -f "$bank_writer" ]] && /usr/bin/python3 -c 'import crcmod' 2>/dev/null; then
  calibrated=yes
  for seed in 1 2 3 4; do
    /usr/bin/python3 "$bank_writer" write "$work/bank$seed.bin" --entries 1024 --seed "$seed" >/dev/null \
      || { calibrated=""; break; }
  done
fi
cube() {
  printf '{ "typeKey": [2, 2, 1], "flags": 3, "layers": 1, "typeFile": "%s", %s, "features": { "0": "%04x", "40": "20" },
      "bankImages": [ { "layer": 0, "bank": "Factory", "modules": ["%s", "%s"] } ] }' \
    "$cube_file" "$(chained 3 "$2" "$3")" "$1" "$work/bank$4.bin" "$work/bank$5.bin"
}
if [[ -n "$calibrated" ]]; then
  units+=",
  { \"mac\": \"02:00:00:00:0a:03\", \"statusVersion\": \"1.0\", \"bridge\": $(bridge 3),
    \"devices\": [ $(cube 9 1 - 1 2), $(cube 10 2 last 3 4) ] }"
else
  echo "no calibrated panels: they need python3 with crcmod (Debian's python3-crcmod)"
fi
cat > "$work/units.json" <<JSON
{ "units": [
  $units ] }
JSON

log="${emulator_log:-$work/emulator.log}"
# The emulator reads commands from stdin and ends when it closes: this script holds the
# writing end until it cleans up.
mkfifo "$work/commands"
exec 3<>"$work/commands"
# Appended to, so that emptying it lets the emulator write on from its start.
: > "$log"
ip netns exec "$ns_dev" "$emulator" --interface "$link_dev" --units "$work/units.json" \
  --pixel-dump "$work/pixels.txt" < "$work/commands" >> "$log" 2>&1 3>&- &
emulator_pid=$!
for _ in $(seq 50); do grep -q '^ready' "$log" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready' "$log" || { cat "$log" >&2; fail "the device emulator did not start"; }
# Keeps the pixel dump and the log within their limits: "pixel-dump on" empties the dump and
# writes on; the log is emptied in place, its first line saying so.
(
  trap - EXIT INT TERM HUP
  while sleep 1; do
    size="$(stat -c %s "$work/pixels.txt" 2>/dev/null || echo 0)"
    if (( size > pixel_dump_limit )); then echo "pixel-dump on" >&3; fi
    size="$(stat -c %s "$log" 2>/dev/null || echo 0)"
    if (( size > log_limit )); then
      # The emulator counts what it received itself: the closing line asks it.
      echo "(log emptied at $(date +%T): it had reached $size bytes)" > "$log"
    fi
  done
) &
dump_watcher_pid=$!

# A private user for kel_app, its output interface already chosen by MAC.
mac="$(ip -n "$ns_app" -br link show "$link_app" | awk '{print $3}')"
mac_value=$((16#${mac//:/}))
mkdir -p "$work/home" "$work/config/Zephon Rorovedurori" "$work/data" "$work/run" "$work/tmp"
chmod 700 "$work/run" "$work/tmp"
# The adapter is chosen here, so the start-up does not ask for it.
printf '[%s]\nPreferences\\T6OutputInterface=%s\nPreferences\\eDMXInterface=%s\nPreferences\\ShowNetworkInterfaceMenu=false\n' \
  "$version" "$mac_value" "$mac_value" > "$work/config/Zephon Rorovedurori/R6-UD.conf"

# kel_app reads the device-type library beside itself, else in the checkout that holds its build
# folder; a build elsewhere runs from a private copy with the checkout's library beside it.
app_dir="$(dirname "$kel_app")"
if [[ ! -d "$app_dir/library" && ! -d "$app_dir/../../../../resources/library" ]]; then
  mkdir -p "$work/app"
  cp "$kel_app" "$work/app/kel_app"
  for program in "${crash_programs[@]}"; do cp "$(dirname "$kel_app")/$program" "$work/app/$program"; done
  cp -r "$root/resources/library" "$work/app/library"
  kel_app="$work/app/kel_app"
  echo "kel_app runs from $work/app with the library of $root/resources/library"
fi

echo "kel_app on $link_app ($mac, $app_address), emulated units on $link_dev"
echo "console side: namespace $ns_dev, address $console_address; e.g. ip netns exec $ns_dev <console program>"
echo "  sends Art-Net to $app_address (or the subnet's broadcast) and sACN multicast, which kel_app receives"
echo "kel_app's home is $work/home: shows saved there are moved to $started_in at the end"
set +e
run=(ip netns exec "$ns_app" env HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
     XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp" DISPLAY="$DISPLAY" ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"} "$kel_app" "${app_args[@]}")
if [[ -n "$seconds" ]]; then
  timeout -s TERM -k 5 "$seconds" "${run[@]}" 3>&-
else
  "${run[@]}" 3>&-
fi
status=$?
# After a crash the reporter shows its dialog until the operator leaves it; a scripted run
# gives it a few seconds. The monitor of a killed kel_app ends by itself within its 2 s check.
if [[ -n "$(app_processes)" ]]; then
  echo "waiting for the crash monitor and reporter to end"
  waited=0
  while [[ -n "$(app_processes)" ]]; do
    if [[ -n "$seconds" && $waited -ge 100 ]]; then
      app_processes | xargs -r kill 2>/dev/null
      sleep 1
      app_processes | xargs -r kill -9 2>/dev/null
      break
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
fi
set -e
kill "$dump_watcher_pid" 2>/dev/null || true
wait "$dump_watcher_pid" 2>/dev/null || true
dump_watcher_pid=""
# The emulator's own count of what it received, asked once nothing empties its log any more.
counted=""
if [[ -n "$emulator_pid" ]] && kill -0 "$emulator_pid" 2>/dev/null; then
  echo received >&3
  for _ in $(seq 50); do
    counted="$(grep '^received [0-9]* dropped [0-9]*$' "$log" | tail -n 1)"
    [[ -n "$counted" ]] && break
    sleep 0.1
  done
fi
read -r _ received _ dropped <<< "${counted:-received unknown dropped 0}"
echo "kel_app ended ($status); the emulator received $received messages$( (( dropped > 0 )) && echo "; its socket dropped $dropped more")"
[[ -z "$emulator_log" ]] && tail -n 5 "$log"
# Ended by --seconds is how a scripted run ends.
[[ -n "$seconds" && $status -eq 124 ]] && status=0
exit "$status"
