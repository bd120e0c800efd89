#!/usr/bin/env bash
# Makes the pictures the README and docs/ show, from the application itself under Xvfb: the main
# window on a small demo project (its README rendered, a command in the terminal, a question and
# its answer in the chat pane, from a stand-in for the codex tool), in the light and the dark
# palette, and the settings window in both.
#
# Usage: scripts/screenshots.sh [--app PATH] [--out DIR]
#   --app  the application (default: build/app/quillora, built first when missing)
#   --out  where the PNG files go (default: docs/images)
# Installs what it runs when missing: Xvfb, xdotool and ImageMagick's import.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
app="$root/build/app/quillora"
out="$root/docs/images"
while [ $# -gt 0 ]; do
  case "$1" in
    --app) app=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "screenshots.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
missing=()
for tool in Xvfb:xvfb xdotool:xdotool import:imagemagick; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
((${#missing[@]} == 0)) || "$root/scripts/apt-install.sh" "${missing[@]}"
if [ ! -x "$app" ]; then
  [ "$app" = "$root/build/app/quillora" ] || { echo "screenshots.sh: no application at $app" >&2; exit 1; }
  "$root/scripts/build.sh" quillora
fi
mkdir -p "$out"

scratch=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The demo project.
project="$scratch/weather-station"
mkdir -p "$project/src" "$project/docs"
cat > "$project/README.md" <<'MD'
# Weather Station

A small daemon that reads a **BME280** sensor every minute and keeps a week of readings in a
ring buffer, served as JSON on port `8080`.

## Building

```swift
let station = Station(sensor: .bme280(bus: 1))
try station.run(every: .seconds(60))
```

| Reading     | Unit | Range          |
|-------------|------|----------------|
| Temperature | °C   | −40 to 85      |
| Humidity    | %    | 0 to 100       |
| Pressure    | hPa  | 300 to 1100    |

- [x] Sensor driver
- [x] Ring buffer
- [ ] Alerts over MQTT
MD
printf 'import Foundation\n\nstruct Station {\n    let sensor: Sensor\n}\n' > "$project/src/Station.swift"
printf '# Wiring\n\nSDA to GPIO 2, SCL to GPIO 3.\n' > "$project/docs/wiring.md"

# A stand-in for the codex tool on the PATH: one answer, in the tool's own stream of events.
mkdir -p "$scratch/bin"
cat > "$scratch/bin/codex" <<'TOOL'
#!/bin/sh
cat > /dev/null
printf '{"type":"thread.started","thread_id":"demo"}\n'
printf '{"type":"item.completed","item":{"id":"a1","type":"agent_message","text":"The station samples once a minute (`every: .seconds(60)`) and keeps **7 days** of readings:\\n\\n- 10,080 samples in the ring buffer\\n- the oldest dropped as each new one arrives"}}\n'
printf '{"type":"turn.completed"}\n'
TOOL
chmod +x "$scratch/bin/codex"

display=:$(( 90 + RANDOM % 100 ))
while [ -e "/tmp/.X11-unix/X${display#:}" ]; do display=:$(( ${display#:} + 1 )); done
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
server=$!
for _ in $(seq 200); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

# shot SCHEME: the main window, then the settings window, in that palette.
shot() {
  local scheme=$1 home="$scratch/home-$1"
  mkdir -p "$home/.config/Quillora"
  # The window where the last one closed: 1400 x 860 at the screen's corner.
  printf '{"quillora.settings.mainWindowFrame": "0 0 1400 860"}\n' > "$home/.config/Quillora/defaults.json"
  env DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" \
    PATH="$scratch/bin:$PATH" SHELL=/bin/bash QUILLORA_PALETTE="$scheme" QUILLORA_STILL=1 \
    "$app" "$project/README.md" >"$scratch/app-$scheme.log" 2>&1 &
  local pid=$! window=
  for _ in $(seq 300); do
    window=$(DISPLAY=$display xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "screenshots.sh: the application shows no window:" >&2; cat "$scratch/app-$scheme.log" >&2; exit 1; }
  sleep 2
  # The chat composer (lower right) asks; the terminal (at the foot) lists the project, under a
  # short prompt.
  DISPLAY=$display xdotool mousemove 1100 705 click 1 sleep 0.3 type --delay 20 'How long does the station keep its readings?'
  DISPLAY=$display xdotool key Return
  sleep 2
  DISPLAY=$display xdotool mousemove 800 830 click 1 sleep 0.3 type --delay 10 "PS1='\$ '; clear"
  DISPLAY=$display xdotool key Return sleep 0.5 type --delay 20 'ls'
  DISPLAY=$display xdotool key Return mousemove 1599 999
  sleep 2
  import -display "$display" -window root -crop 1400x860+0+0 +repage "$out/main-window-$scheme.png"
  DISPLAY=$display xdotool key ctrl+comma
  sleep 1.5
  local settings
  settings=$(DISPLAY=$display xdotool search --onlyvisible --name '^Settings$' | head -1)
  [ -n "$settings" ] || { echo "screenshots.sh: the Settings window did not open ($scheme)" >&2; kill "$pid"; exit 1; }
  import -display "$display" -window "$settings" "$out/settings-$scheme.png"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
shot light
shot dark
echo "screenshots.sh: wrote $(cd "$out" && ls main-window-*.png settings-*.png | tr '\n' ' ')"
