#!/usr/bin/env bash
# Takes a picture of the main screen of the real program under Xvfb: a private home with a
# settings document of two players (one active, playing a folder of tones) and two real-time
# test sound devices.
#
#   tests/e2e/screenshot/main-screen.sh [OUT.png]      (after: cmake --build --preset test)
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=$(realpath -m "${1:-$root/build/test/screenshots/main-screen.png}")
build=$root/build/test
program=${VELMAR_PLAYER_BINARY:-$build/src/shell/velmar-player}
plugin=$build/tests/audio/libasound_module_pcm_velmar_test.so
settle=${SETTLE_SECONDS:-6}

[ -x "$program" ] || { echo "no program at $program: build the test preset first" >&2; exit 1; }
mkdir -p "$(dirname "$out")"

work=$(mktemp -d /tmp/velmar-shot.XXXXXX)
trap 'rm -rf "$work"' EXIT
home=$work/home
data=$work/data/com.velmar.player
music=$work/music
mkdir -p "$home" "$data" "$work/config" "$work/cache" "$music/A" "$work/captures"

# Two stereo outputs. The real-time device of the test build when it is there, else devices that
# take the sound at once (the player then moves through its tracks quickly).
{
  if [ -f "$plugin" ]; then
    echo "pcm_type.velmar_test { lib \"$plugin\" }"
    for zone in zoneA zoneB; do
      echo "pcm.$zone { type velmar_test capture \"$work/captures/$zone.raw\" rate 48000 channels 2 hint { show on description \"$zone\" } }"
    done
  else
    for zone in zoneA zoneB; do
      echo "pcm.$zone { type file slave.pcm \"null\" file \"$work/captures/${zone}_%r.raw\" format \"raw\" hint { show on description \"$zone\" } }"
    done
  fi
  echo 'pcm.!default { type plug slave.pcm "zoneA" }'
} > "$home/.asoundrc"

# A folder of quiet tones with Turkish names.
n=0
for title in "Çakıl Taşları (Akustik)" "Gökyüzü" "Şarkı Söyle"; do
  n=$((n + 1))
  sox -q -n -r 48000 -c 2 "$music/A/0$n - $title.flac" synth 240 sine $((300 + n * 110)) vol 0.05
done

player() { # id name channel device active volume
  cat <<JSON
    {
      "id": "$1", "player_name": "$2", "channel_mode": "$3",
      "device_key": "$4", "name": "${4%%__*}", "channels": 2, "sample_rate": 48000,
      "is_default": false, "is_connected": true,
      "player_formules": "A", "player_mode": 0, "is_played_active": $5, "volume_level": $6,
      "monday_open": "00:00", "monday_close": "23:59", "tuesday_open": "00:00", "tuesday_close": "23:59",
      "wednesday_open": "00:00", "wednesday_close": "23:59", "thursday_open": "00:00", "thursday_close": "23:59",
      "friday_open": "00:00", "friday_close": "23:59", "saturday_open": "00:00", "saturday_close": "23:59",
      "sunday_open": "00:00", "sunday_close": "23:59"
    }
JSON
}
{
  echo '{ "audio_outputs": [], "players": ['
  player "zonea__2ch__48000hz-0" "Kafe Üst Kat — Giriş" "LR" "zonea__2ch__48000hz" 1 72
  echo ','
  player "zoneb__2ch__48000hz-0" "Bahçe Işıkları" "LR" "zoneb__2ch__48000hz" 0 35
  echo "], \"directories\": [{ \"formula\": \"A\", \"path\": \"$music/A\" }], \"black_lists\": [] }"
} > "$data/config_data.json"

export HOME=$home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export TZ=${TZ:-Europe/Istanbul}
bash "$root/tests/e2e/with-xvfb.sh" 1200x600x24 bash -c '
  "$1" >"$2/program.log" 2>&1 &
  program=$!
  sleep "$3"
  id=$(xwininfo -root -tree | awk "/\"Velmar Player\": \\(/ { print \$1; exit }")
  if [ -n "$id" ]; then import -window "$id" "$4"; else import -window root "$4"; fi
  kill "$program"; wait "$program" 2>/dev/null || true
' shot "$program" "$work" "$settle" "$out"
echo "$out"
