#!/usr/bin/env bash
# A private desktop session for running Ondrelis and its desktop tests on a machine without
# one: a virtual display (Xvfb), a D-Bus session bus with gnome-keyring unlocked, PulseAudio
# with a virtual microphone, and a tray host. Everything lives in a fresh temporary folder
# (its own XDG folders, so the user's real settings and keyrings are never touched) and is
# stopped by PID when the command ends.
#
#   desktop-session.sh [--keep-home] -- COMMAND [ARGS...]
#
# The command runs with DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, PULSE_SERVER and
# the XDG folders set, and with:
#   ONDRELIS_TEST_MIC_SOURCE   the PulseAudio source name of the virtual microphone
#   ONDRELIS_TEST_MIC_SINK     the sink that feeds it (play into it with paplay --device=...)
#   ONDRELIS_TEST_MIC2_SOURCE  a second virtual microphone, "Second virtual microphone"
#   ONDRELIS_TEST_MIC2_SINK    the sink that feeds the second one
#   ONDRELIS_SESSION_DIR       the session's folder (screenshots and logs may go there)
# Its exit status is the command's.
set -euo pipefail

keep_home=0
while [ $# -gt 0 ]; do
  case "$1" in
    --keep-home) keep_home=1; shift ;;
    --) shift; break ;;
    *) echo "usage: $0 [--keep-home] -- COMMAND [ARGS...]" >&2; exit 2 ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--keep-home] -- COMMAND [ARGS...]" >&2; exit 2; }

session=$(mktemp -d "${TMPDIR:-/tmp}/ondrelis-session.XXXXXX")
pids=()

log() { printf '[desktop-session] %s\n' "$*" >&2; }

stop_all() {
  local pid
  for ((i=${#pids[@]}-1; i>=0; i--)); do
    pid=${pids[i]}
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$session"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

wait_for() { # wait_for SECONDS DESCRIPTION TEST-COMMAND...
  local limit=$1 what=$2; shift 2
  local deadline=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    if [ $SECONDS -ge $deadline ]; then log "timed out waiting for $what"; return 1; fi
    sleep 0.1
  done
}

# Private runtime and XDG folders.
export XDG_RUNTIME_DIR="$session/runtime"
mkdir -p "$XDG_RUNTIME_DIR"; chmod 0700 "$XDG_RUNTIME_DIR"
if [ $keep_home -eq 0 ]; then
  export XDG_CONFIG_HOME="$session/config" XDG_DATA_HOME="$session/data"
  export XDG_STATE_HOME="$session/state" XDG_CACHE_HOME="$session/cache"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME"
fi
export ONDRELIS_SESSION_DIR="$session"
unset WAYLAND_DISPLAY
# GTK programs (zenity) keep their settings in memory rather than asking the bus for dconf.
export GSETTINGS_BACKEND=memory

# Virtual display. Xvfb writes its display number once it accepts connections.
exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -screen 0 1920x1080x24 -nolisten tcp -ac >"$session/xvfb.log" 2>&1 &
pids+=($!)
# For benchmarks that count the display server's work too.
export ONDRELIS_SESSION_XVFB_PID=$!
read -r -t 15 -u "$displayfd" display_number || { log "Xvfb did not start"; cat "$session/xvfb.log" >&2; exit 1; }
exec {displayfd}>&-
export DISPLAY=":$display_number"

# Session bus: without one, Qt would start a bus of its own whose keyring asks on screen. It is
# sealed from what the machine has installed: it starts services only from the session's own
# (empty) service folder, so an installed desktop portal, keyring prompter, notification daemon,
# accessibility bus or tray watcher can neither take a name nor answer a test. Everything on it
# is started here by the harness, or by the test itself.
mkdir -p "$session/dbus-services"
cat >"$session/dbus-session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$XDG_RUNTIME_DIR/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$session/dbus-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="service_start_timeout">10000</limit>
</busconfig>
CONF
dbus-daemon --config-file="$session/dbus-session.conf" --nofork --nopidfile \
  >"$session/dbus.log" 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
wait_for 10 "the session bus" test -S "$XDG_RUNTIME_DIR/bus"

# Keyring with the Secret Service, unlocked. The password is a newline (an empty one fails).
printf '\n' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$session/keyring.log" 2>&1 &
pids+=($!)
wait_for 10 "the Secret Service" dbus-send --session --dest=org.freedesktop.DBus --type=method_call \
  --print-reply /org/freedesktop/DBus org.freedesktop.DBus.GetNameOwner string:org.freedesktop.secrets

# Sound server with a virtual microphone: a null sink, and a source remapped from its monitor.
export ONDRELIS_TEST_MIC_SINK=ondrelis_virtual_speaker
export ONDRELIS_TEST_MIC_SOURCE=ondrelis_virtual_mic
pulseaudio --daemonize=no --exit-idle-time=-1 --disallow-exit --disable-shm=true -n \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse/native" \
  --load="module-null-sink sink_name=$ONDRELIS_TEST_MIC_SINK rate=16000 channels=1" \
  --load="module-remap-source master=$ONDRELIS_TEST_MIC_SINK.monitor source_name=$ONDRELIS_TEST_MIC_SOURCE" \
  >"$session/pulse.log" 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
wait_for 15 "PulseAudio" pactl info
# A second microphone, not the default one, for choosing a microphone.
export ONDRELIS_TEST_MIC2_SINK=ondrelis_second_speaker
export ONDRELIS_TEST_MIC2_SOURCE=ondrelis_second_mic
pactl load-module module-null-sink sink_name="$ONDRELIS_TEST_MIC2_SINK" rate=16000 channels=1 >/dev/null
pactl load-module module-remap-source master="$ONDRELIS_TEST_MIC2_SINK.monitor" source_name="$ONDRELIS_TEST_MIC2_SOURCE" \
  "source_properties=\"device.description='Second virtual microphone'\"" >/dev/null
pactl set-default-sink "$ONDRELIS_TEST_MIC_SINK"
pactl set-default-source "$ONDRELIS_TEST_MIC_SOURCE"
# Like a real microphone, the virtual one delivers all the time: silence, plus whatever is played.
pacat --playback --device="$ONDRELIS_TEST_MIC_SINK" --rate=16000 --channels=1 --format=s16le \
  --latency-msec=20 --client-name=ondrelis-room-silence /dev/zero >"$session/silence.log" 2>&1 &
pids+=($!)
pacat --playback --device="$ONDRELIS_TEST_MIC2_SINK" --rate=16000 --channels=1 --format=s16le \
  --latency-msec=20 --client-name=ondrelis-room-silence-2 /dev/zero >"$session/silence-2.log" 2>&1 &
pids+=($!)

# Tray host, so the status-bar icon has somewhere to live.
trayer --edge top --align right --SetDockType true --expand false --width 10 --height 24 \
  >"$session/trayer.log" 2>&1 &
pids+=($!)

log "display $DISPLAY, bus, keyring, sound and tray ready"
set +e
"$@"
status=$?
set -e
exit $status
