#!/usr/bin/env bash
# The Linux audio layer on a real sound server: a private PulseAudio whose null sinks play the
# test tones and whose monitors, remapped into ordinary sources (Qt lists no monitor sources),
# are the microphones. One float and one 16-bit pair, so that both sample formats and both
# channel layouts are captured for real.
#
#   audio_integration.sh <tamvo-audio-driver>
#
# Checks: the microphone delivers the tones at their level and frequency in whole buffers of the
# device's format; the microphone recorder turns a second of it into a 16 kHz mono WAV with the
# tone intact; a change of the default input (chosen, or the old one unplugged) is signalled
# and the next capture follows it; the player is heard on the output and ends by itself; broken
# sounds fail the way the player promises; a capture whose sound server ends stops by itself.
set -euo pipefail
# shellcheck source=../e2e/harness.sh
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/harness.sh"
harness_enter_session "$@"

driver="$1"
harness_init "$(dirname "$driver")" true
# The server that the last step starts again is not in pids; it goes with the rest.
trap 'kill "$(cat "$work/pulse-again.pid" 2>/dev/null)" 2>/dev/null; harness_cleanup' EXIT
export QT_LOGGING_RULES="*.debug=false"
unset PULSE_SERVER

pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  -L module-native-protocol-unix \
  -L "module-null-sink sink_name=tamvo_float rate=48000 format=float32le channels=2" \
  -L "module-null-sink sink_name=tamvo_s16 rate=44100 format=s16le channels=1" \
  >"$work/pulse.log" 2>&1 &
pulse_pid=$!
pids+=("$pulse_pid")
wait_for 100 test -S "$XDG_RUNTIME_DIR/pulse/native" || fail "the sound server did not start"
harness_report_more() { echo "--- sound server"; cat "$work/pulse.log"; pactl list short modules; }

pactl load-module module-remap-source master=tamvo_float.monitor source_name=tamvo_mic_float \
  source_properties=device.description=TamvoFloatMic >/dev/null
s16_module="$(pactl load-module module-remap-source master=tamvo_s16.monitor source_name=tamvo_mic_s16 \
  source_properties=device.description=TamvoS16Mic)"
for device in tamvo_float tamvo_s16; do pactl set-sink-volume "$device" 100%; done
for device in tamvo_mic_float tamvo_mic_s16; do pactl set-source-volume "$device" 100%; done

"$driver" tone "$work/stereo.wav" rate=48000 seconds=30 amplitude=0.5 hz=440,660
"$driver" tone "$work/mono.wav" rate=44100 seconds=30 amplitude=0.25 hz=1000
"$driver" tone "$work/twin.wav" rate=48000 seconds=30 amplitude=0.5 hz=440,440
# Stereo like the sink, so that the player does not remix it (mono would come out 3 dB down).
"$driver" tone "$work/short.wav" rate=48000 seconds=1.5 amplitude=0.5 hz=440,440

tone_pid=""
# play_tone <sink> <file>: the tone plays into the sink until stop_tone.
play_tone() {
  # A short latency makes the null sink render in small blocks, so its monitor delivers steadily.
  paplay --device="$1" --volume=65536 --latency-msec=20 "$2" &
  tone_pid=$!
  pids+=("$tone_pid")
  wait_for 50 sh -c 'pactl list short sink-inputs | grep -q .' || fail "the tone did not start"
  # The first stream on a monitor chain gets data only after up to a second; the measured steps
  # come after it.
  "$driver" listen >/dev/null || fail "the default input does not deliver"
}
stop_tone() {
  kill "$tone_pid" 2>/dev/null || true
  wait "$tone_pid" 2>/dev/null || true
  wait_for 50 sh -c '! pactl list short sink-inputs | grep -q .' || fail "the tone did not stop"
}

# step <name> <driver arguments...>
step() {
  local name="$1"; shift
  echo "== $name"
  "$driver" "$@" || fail "$name"
}

pactl set-default-source tamvo_mic_float
play_tone tamvo_float "$work/stereo.wav"
step "capture float 48 kHz stereo" capture seconds=1 hz=440,660 amplitude=0.5 rate=48000 format=float
stop_tone

pactl set-default-source tamvo_mic_s16
play_tone tamvo_s16 "$work/mono.wav"
step "capture int16 44.1 kHz mono" capture seconds=1 hz=1000 amplitude=0.25 rate=44100 format=int16
step "recorder take from 44.1 kHz int16" record hz=1000 amplitude=0.25
stop_tone

# The recorder's take: both channels carry the same tone, so their mean is that tone.
pactl set-default-source tamvo_mic_float
play_tone tamvo_float "$work/twin.wav"
step "recorder take from 48 kHz float" record hz=440 amplitude=0.5
stop_tone

# A meeting: the microphone hears one tone, the computer plays another into the default sink.
pactl set-default-sink tamvo_float
pactl set-default-source tamvo_mic_s16
play_tone tamvo_s16 "$work/mono.wav"
mic_tone_pid="$tone_pid"
paplay --device=tamvo_float --volume=65536 --latency-msec=20 "$work/twin.wav" &
system_tone_pid=$!
pids+=("$system_tone_pid")
# The tone's stream on the sink, and a first stream on its monitor, which gets data only after up
# to a second and a half: the recorder lines a late first block up with silence, and the measured
# meeting comes after it.
wait_for 50 sh -c '[ "$(pactl list short sink-inputs | wc -l)" -ge 2 ]' || fail "the system tone did not start"
timeout 1.5 parec -d tamvo_float.monitor >/dev/null 2>&1 || true
mkdir -m 700 "$work/meeting"
step "meeting records microphone and system audio" meeting seconds=3 mic-hz=1000 system-hz=440 amplitude=0.25 system-amplitude=0.5 folder="$work/meeting"
# The output the meeting records goes away mid-meeting, and its monitor stream with it: a new
# stream on the new default output's monitor carries on.
gone_module="$(pactl load-module module-null-sink sink_name=tamvo_gone rate=44100 channels=1)"
pactl set-default-sink tamvo_gone
mkdir -m 700 "$work/meeting-killed"
step "meeting survives its monitor stream ending" meeting-survives seconds=4 folder="$work/meeting-killed" \
  -- pactl unload-module "$gone_module"
pactl set-default-sink tamvo_float
kill "$system_tone_pid" 2>/dev/null || true
wait "$system_tone_pid" 2>/dev/null || true

# The default output changes mid-meeting: the capture follows it to the new output's monitor. The
# tone there is the sound server's own (module-sine, 1000 Hz at half its full 0.5, so 0.25), which
# no player can be late with on a busy machine: all of the last second must hold it.
tone_pid="$mic_tone_pid"
stop_tone
sine_module="$(pactl load-module module-sine sink=tamvo_s16 frequency=1000)"
sine_input="$(pactl list short sink-inputs | awk '$4 == "module-sine.c" { print $1 }')"
[ -n "$sine_input" ] || fail "the sound server's tone did not start"
pactl set-sink-input-volume "$sine_input" 0.5
mkdir -m 700 "$work/meeting-moved"
step "meeting follows the default output" meeting-survives seconds=4 system-hz=1000 system-amplitude=0.25 \
  expect-source=tamvo_s16.monitor folder="$work/meeting-moved" -- pactl set-default-sink tamvo_s16
pactl set-default-sink tamvo_float
pactl unload-module "$sine_module"

pactl set-default-source tamvo_mic_float
step "default input changes" config-change expect=TamvoS16Mic rate=44100 -- pactl set-default-source tamvo_mic_s16

pactl set-default-sink tamvo_float
pactl set-default-source tamvo_mic_float
step "player heard on the output" play "$work/short.wav" seconds=1.5 hz=440 amplitude=0.5
step "broken sounds" play-broken "$work/short.wav"

# A source that goes away moves its streams to the new default: a configuration change.
pactl set-default-source tamvo_mic_s16
step "default input unplugged" config-change expect=TamvoFloatMic rate=48000 -- pactl unload-module "$s16_module"

# The sound server ends under a running capture, and a new one with another default input comes.
cat >"$work/restart-pulse.sh" <<RESTART
#!/bin/sh
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \\
  -L module-native-protocol-unix -L "module-null-sink sink_name=tamvo_back rate=32000 channels=1" \\
  -L "module-remap-source master=tamvo_back.monitor source_name=tamvo_mic_back" >>"$work/pulse.log" 2>&1 &
echo \$! >"$work/pulse-again.pid"
RESTART
chmod +x "$work/restart-pulse.sh"
step "sound server gone and back" lose-input restart="$work/restart-pulse.sh" -- kill "$pulse_pid"

echo "audio integration: all steps passed"
