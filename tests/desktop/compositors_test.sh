#!/usr/bin/env bash
# The widget and the editor under the desktops people run, each started headless once:
# openbox with a tint2 panel on Xvfb, GNOME (gnome-shell/mutter) on Wayland and on X11,
# KDE's KWin on Wayland and on X11, and sway. In each: a store holding one photo, the widget
# started as the session starts it, then checked as the window manager sees it:
#   mapped      the widget's window is viewable
#   photo       the screen shows the photo's colours where the widget is
#   corners     its corners are round: the desktop shows through at the very corner
#   below       a window placed over it covers it, also after the widget is activated
#   taskbar     out of the task bar and pager (KWin: its own script; mutter, openbox: the
#               state the window manager keeps on the window; sway has no task bar)
#   workspaces  on every workspace: after switching workspace the screen still shows it
#   place       after a drag and a restart it is where the drag left it
#   login       (GNOME, KDE) the session ends and a new one starts: the widget comes back
#               from its autostart entry, where it was
#   dark        (GNOME) the desktop's prefer-dark, through a running XDG desktop portal,
#               makes the editor dark
#   chooser     (GNOME) Select Photo opens GNOME's chooser through the portal
#   focus       (sway) pressing the widget takes no keyboard focus from the window that has it
#   menu        (sway) a right press opens the widget's menu, whose Close asks to remove
#               the widget, and Remove ends it
#   scale2      (sway) on a 2x output it shows at its size, drawn at twice the pixels
#   drop        (sway) a photo file dragged from a Wayland client onto it is added to the
#               store, and dropped again a message shows (LUMAROO_DRAG_SOURCE names that
#               client)
#   editor      the editor's first window, frame included, lies inside the free area, at 1x
#               (beside the running widget, titled "Lumaroo" as the window manager shows it)
#               and at 2x; on openbox and GNOME, on X11 and on Wayland (where it runs on
#               XWayland for it), the window manager gives it its own title bar
# On sway the widget is a layer surface of the bottom layer, no X11 window: it is found by
# its colours on the screen, a tiled window is opened over it, and it is pressed and
# dragged through a virtual pointer (LUMAROO_VIRTUAL_POINTER names the helper that makes
# one: a headless sway has no pointer of its own).
# A desktop whose programs are not installed is skipped with its reason; one that is
# installed and does not start fails the run (`make test` installs them all, so that is a
# broken setup or a broken start, not a reason to check less). Sway goes first: it alone
# checks focus, menu, scale2 and drop, so a run short of time drops the others instead. Each
# desktop prints one line "ROW|desktop|mapped|photo|corners|below|taskbar|workspaces|place|editor"
# (yes, no or -) that the README's table is made from, and the run ends with one summary
# line per desktop: ran, skipped or did not start, and why. Fails when any check of a
# desktop that started fails or an installed desktop did not start; exit 77 when no
# desktop ran (none installed, or no time).
# Usage: compositors_test.sh EDITOR WIDGET [DESKTOP...]
#   LUMAROO_DESKTOP_BUDGET  seconds for the whole run (default 720); desktops not reached
#                           in time are skipped, saying so (in the summary too).
#   LUMAROO_DESKTOP_KEEP    set: the scratch folder (logs, screenshots) is kept.
set -uo pipefail
editor=${1:?editor program}
widget=${2:?widget program}
shift 2
desktops=("$@")
[ ${#desktops[@]} -gt 0 ] || desktops=(sway openbox gnome gnome-x11 kde kde-x11)
budget=${LUMAROO_DESKTOP_BUDGET:-720}
started_at=$SECONDS
W=1366 H=768

for tool in Xvfb xdotool xwininfo xprop xwd xlogo convert timeout setsid python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/install-deps installs it)"; exit 77; }
done

scratch=$(mktemp -d /tmp/lumaroo-desktops.XXXXXX)
chmod 755 "$scratch"
session_pids=()
x_locks=()
stop_session() {
  local p s left
  # Every process of a session was started with setsid: its session id is the pid kept.
  for p in "${session_pids[@]}"; do kill "$p" 2>/dev/null; done
  for p in "${session_pids[@]}"; do
    for _ in $(seq 1 25); do kill -0 "$p" 2>/dev/null || break; sleep 0.2; done
  done
  for s in "${session_pids[@]}"; do
    left=$(ps -o pid= --sid "$s" 2>/dev/null | tr -d ' ')
    [ -n "$left" ] && kill $left 2>/dev/null
  done
  for _ in $(seq 1 25); do
    left=""
    for s in "${session_pids[@]}"; do left+=$(ps -o pid= --sid "$s" 2>/dev/null | tr -d ' '); done
    [ -z "$left" ] && break
    sleep 0.2
  done
  for s in "${session_pids[@]}"; do
    left=$(ps -o pid= --sid "$s" 2>/dev/null | tr -d ' ')
    [ -n "$left" ] && kill -KILL $left 2>/dev/null
  done
  for f in "${x_locks[@]}"; do rm -f "$f"; done
  session_pids=() x_locks=()
}
outside_dirs=()
cleanup() {
  stop_session
  for d in "${outside_dirs[@]}"; do rm -rf "$d"; done
  [ -n "${LUMAROO_DESKTOP_KEEP:-}" ] && { echo "kept: $scratch"; return; }
  rm -rf "$scratch"
}
trap cleanup EXIT

# X servers want this folder (mutter refuses to start XWayland without it).
if [ ! -d /tmp/.X11-unix ]; then
  mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
fi

# A photo no default picture resembles: magenta above, green below.
convert -size 600x600 xc:'#e0208f' \( -size 600x600 xc:'#20c040' \) -append "$scratch/photo.jpg" ||
  { echo "FAIL: cannot draw the test photo"; exit 1; }
mkdir -p "$scratch/store"
LUMAROO_HOME="$scratch/store" QT_QPA_PLATFORM=offscreen "$editor" import "$scratch/photo.jpg" \
  >"$scratch/import.log" 2>&1 || { echo "FAIL: lumaroo import did not store the photo"; cat "$scratch/import.log"; exit 1; }

# spawn NAME CMD...: in a session of its own, logged to $state/NAME.log.
spawn() {
  local name=$1; shift
  setsid "$@" >"$state/$name.log" 2>&1 </dev/null &
  session_pids+=($!)
  last_pid=$!
}
# wait_for SECONDS PID TEST...: polls TEST until it holds; false when PID dies first.
wait_for() {
  local secs=$1 pid=$2 i; shift 2
  for ((i = 0; i < secs * 5; i++)); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}
free_x_display() {
  local n
  for n in $(seq 90 120); do
    # An X server that is going away may still hold the abstract socket clients try first.
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] ||
      grep -q "@/tmp/.X11-unix/X$n\$" /proc/net/unix 2>/dev/null || { echo "$n"; return 0; }
  done
  return 1
}
child_named() { ps -o pid=,comm= --ppid "$1" 2>/dev/null | awk -v n="$2" '$2 == n { print $1; exit }'; }
bus_of() { tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p'; }
# have PROGRAM...: whether a desktop's programs are installed; sets `missing` when not.
have() { local t; for t in "$@"; do command -v "$t" >/dev/null || { reason="$t is not installed"; missing=1; return 1; }; done; }
within() { local d=$(( $2 - $3 )); [ "$d" -ge "-$1" ] && [ "$d" -le "$1" ]; } # TOLERANCE A B: |A - B| <= TOLERANCE

start_xvfb() {
  local n
  n=$(free_x_display) || { reason="no free X display"; return 1; }
  spawn xvfb Xvfb ":$n" -screen 0 "${W}x${H}x24" -nolisten tcp
  x_locks+=("/tmp/.X$n-lock" "/tmp/.X11-unix/X$n")
  wait_for 30 "$last_pid" test -S "/tmp/.X11-unix/X$n" || { reason="Xvfb did not start"; return 1; }
  export DISPLAY=:$n
}

# The start_* functions set DISPLAY (and WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, ...)
# for the clients, or `reason` and fail.
start_openbox() {
  have openbox tint2 || return 1
  start_xvfb || return 1
  spawn wm env DISPLAY="$DISPLAY" openbox
  wait_for 20 "$last_pid" sh -c "DISPLAY=$DISPLAY xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window" ||
    { reason="openbox did not start"; return 1; }
  # A panel along the bottom: a task bar, and a strut the editor must keep clear of.
  cat >"$state/tint2rc" <<'EOF'
panel_items = T
panel_size = 100% 40
panel_position = bottom center horizontal
strut_policy = follow_size
panel_layer = top
taskbar_mode = single_desktop
EOF
  spawn panel env DISPLAY="$DISPLAY" tint2 -c "$state/tint2rc"
  wait_for 20 "$last_pid" sh -c "DISPLAY=$DISPLAY xprop -root _NET_WORKAREA 2>/dev/null | grep -q ', $((H - 40))'" ||
    { reason="the tint2 panel did not reserve its place: $(tail -n 2 "$state/panel.log" | tr "\n" " ")"; return 1; }
  return 0
}

start_private_system_bus() {
  cat >"$state/system-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$state/run/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  spawn system-bus dbus-daemon --config-file="$state/system-bus.conf" --nofork
  wait_for 20 "$last_pid" test -S "$state/run/system_bus_socket" || { reason="a private system bus did not start"; return 1; }
}

# What a GNOME session hands the services D-Bus starts for it (the XDG desktop portal picks
# its back end by XDG_CURRENT_DESKTOP), before any program can start one. The portal's own
# dialogs go to XWayland, where this test's X tools see them.
gnome_session_environment() {
  DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS dbus-update-activation-environment \
    XDG_CURRENT_DESKTOP=GNOME DISPLAY="$DISPLAY" XAUTHORITY="${XAUTHORITY:-}" HOME="$state/home" \
    XDG_RUNTIME_DIR="$state/client-run" >/dev/null 2>&1
}

gnome_leave_overview() {
  DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS gdbus call --session --dest org.gnome.Shell \
    --object-path /org/gnome/Shell --method org.freedesktop.DBus.Properties.Set org.gnome.Shell \
    OverviewActive '<false>' >/dev/null 2>&1
  sleep 1
}

start_gnome() {
  have gnome-shell Xwayland dbus-run-session gdbus || return 1
  start_private_system_bus || return 1
  local socket="lumaroo-g$$"
  spawn compositor env HOME="$state/home" XDG_RUNTIME_DIR="$state/run" \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$state/run/system_bus_socket" \
    dbus-run-session -- gnome-shell --headless --wayland --wayland-display "$socket" \
    --virtual-monitor "${W}x$H"
  local top=$last_pid
  wait_for 90 "$top" grep -q 'GNOME Shell started' "$state/compositor.log" ||
    { reason="gnome-shell did not start: $(grep -m1 -iE 'error|fail' "$state/compositor.log")"; return 1; }
  export DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$state/compositor.log" | tail -n 1)
  # The newest: a session started before in this folder may have left its own behind.
  XAUTHORITY=$(ls -t "$state"/run/.mutter-Xwaylandauth.* 2>/dev/null | head -n 1)
  [ -n "$DISPLAY" ] && [ -n "$XAUTHORITY" ] || { reason="gnome-shell started without XWayland"; return 1; }
  WAYLAND_DISPLAY="$state/run/$socket" XDG_SESSION_TYPE=wayland
  DBUS_SESSION_BUS_ADDRESS=$(bus_of "$(child_named "$top" gnome-shell)")
  export XAUTHORITY
  gnome_session_environment
  gnome_leave_overview
  return 0
}

start_gnome_x11() {
  have gnome-shell dbus-run-session gdbus || return 1
  start_xvfb || return 1
  start_private_system_bus || return 1
  spawn compositor env DISPLAY="$DISPLAY" HOME="$state/home" XDG_RUNTIME_DIR="$state/run" XDG_SESSION_TYPE=x11 \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$state/run/system_bus_socket" \
    dbus-run-session -- gnome-shell --x11 --replace
  local top=$last_pid
  wait_for 90 "$top" grep -q 'GNOME Shell started' "$state/compositor.log" ||
    { reason="gnome-shell --x11 did not start: $(grep -m1 -iE 'error|fail' "$state/compositor.log")"; return 1; }
  XDG_SESSION_TYPE=x11
  DBUS_SESSION_BUS_ADDRESS=$(bus_of "$(child_named "$top" gnome-shell)")
  gnome_session_environment
  gnome_leave_overview
  return 0
}

start_kde() {
  have kwin_wayland Xwayland dbus-run-session gdbus || return 1
  local n socket="lumaroo-k$$" kwin=/usr/bin/kwin_wayland
  n=$(free_x_display) || { reason="no free X display"; return 1; }
  # kwin_wayland carries a file capability that a container may not grant (exec fails
  # with EPERM); a copy carries none.
  if ! "$kwin" --version >/dev/null 2>&1; then
    cp /usr/bin/kwin_wayland "$state/kwin_wayland" && kwin=$state/kwin_wayland
  fi
  # KWin is handed its X display's sockets, as its wrapper does.
  cat >"$state/xsock-exec.py" <<'EOF'
import os, socket, sys
n = int(sys.argv[1])
fd = os.open("/tmp/.X%d-lock" % n, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
os.write(fd, b"%10d\n" % os.getpid()); os.close(fd)
path = "/tmp/.X11-unix/X%d" % n
args = sys.argv[2:] + ["--xwayland-display", ":%d" % n]
for addr in ("\0" + path, path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.bind(addr); s.listen(32); s.set_inheritable(True)
    args += ["--xwayland-fd", str(s.detach())]
os.execvp(args[0], args)
EOF
  x_locks+=("/tmp/.X$n-lock" "/tmp/.X11-unix/X$n")
  spawn compositor env HOME="$state/home" XDG_RUNTIME_DIR="$state/run" KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 \
    dbus-run-session -- python3 "$state/xsock-exec.py" "$n" "$kwin" --virtual --xwayland \
    --width "$W" --height "$H" --socket "$socket" --no-lockscreen
  local top=$last_pid
  wait_for 60 "$top" test -S "$state/run/$socket" ||
    { reason="kwin_wayland did not start: $(grep -m1 -iE 'error|fail|cannot' "$state/compositor.log")"; return 1; }
  export DISPLAY=:$n
  wait_for 60 "$top" timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 ||
    { reason="kwin_wayland's XWayland did not start"; return 1; }
  WAYLAND_DISPLAY="$state/run/$socket" XDG_SESSION_TYPE=wayland
  DBUS_SESSION_BUS_ADDRESS=$(bus_of "$(child_named "$top" "$(basename "$kwin")")")
  return 0
}

start_kde_x11() {
  have kwin_x11 dbus-run-session gdbus || return 1
  start_xvfb || return 1
  spawn compositor env DISPLAY="$DISPLAY" HOME="$state/home" XDG_RUNTIME_DIR="$state/run" XDG_SESSION_TYPE=x11 \
    dbus-run-session -- kwin_x11 --replace
  local top=$last_pid
  wait_for 60 "$top" sh -c "DISPLAY=$DISPLAY timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window" ||
    { reason="kwin_x11 did not start: $(grep -m1 -iE 'error|fail|cannot' "$state/compositor.log")"; return 1; }
  sleep 2
  XDG_SESSION_TYPE=x11
  DBUS_SESSION_BUS_ADDRESS=$(bus_of "$(child_named "$top" kwin_x11)")
  return 0
}

start_sway() {
  have sway swaymsg grim Xwayland xhost || return 1
  local as=() ns=() dir=$state
  if [ "$(id -u)" = 0 ]; then
    # sway will not run as root: there it runs as nobody, in a folder of its own outside
    # /tmp, and with a /tmp of its own, where its XWayland writes its lock files (not every
    # machine lets nobody write the real one). X clients reach that XWayland by its
    # abstract socket.
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    dir=$(mktemp -d /dev/shm/lumaroo-sway.XXXXXX 2>/dev/null) || dir=$state
    [ "$dir" = "$state" ] || outside_dirs+=("$dir")
    chmod 755 "$dir"
    mkdir -p "$dir/run" "$dir/home"
    chmod 700 "$dir/run"
    chown nobody:nogroup "$dir/run" "$dir/home"
    if unshare --mount --propagation private true 2>/dev/null; then
      ns=(unshare --mount --propagation private sh -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp && exec "$@"' sh)
    fi
  fi
  cat >"$dir/sway.conf" <<EOF
xwayland enable
output HEADLESS-1 resolution ${W}x$H position 0 0 bg #305070 solid_color
exec sh -c 'echo "\$DISPLAY" > $dir/run/display'
EOF
  chmod 644 "$dir/sway.conf"
  spawn compositor "${ns[@]}" "${as[@]}" env HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$dir/sway.conf"
  local top=$last_pid
  wait_for 60 "$top" test -s "$dir/run/display" ||
    { reason="sway did not start: $(grep -m1 -iE 'error|fail|unable' "$state/compositor.log")"; return 1; }
  export DISPLAY=$(cat "$dir/run/display")
  local f
  for f in "$dir"/run/wayland-*; do [[ $f =~ /wayland-[0-9]+$ ]] && WAYLAND_DISPLAY=$f; done
  SWAYSOCK=$(ls "$dir"/run/sway-ipc.*.sock 2>/dev/null | head -n 1)
  # Its XWayland (started on this first connection) admits only sway's user.
  "${as[@]}" env DISPLAY="$DISPLAY" xhost "+si:localuser:$(id -un)" >/dev/null 2>&1 ||
    { reason="sway's XWayland did not start: $(grep -m1 -i 'xwayland' "$state/compositor.log")"; return 1; }
  XDG_SESSION_TYPE=wayland
  export SWAYSOCK
  return 0
}

# shot FILE: the whole screen as the compositor shows it.
shot() {
  rm -f "$1"
  case $desktop in
    gnome | gnome-x11) timeout 30 /usr/bin/python3 - "$1" <<'EOF'
import sys, gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
# GNOME Shell answers only callers owning an allowed name.
bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
              GLib.Variant("(su)", ("org.gnome.Screenshot", 4)), GLib.VariantType("(u)"), 0, -1, None)
ok, _ = bus.call_sync("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                      "Screenshot", GLib.Variant("(bbs)", (False, False, sys.argv[1])),
                      GLib.VariantType("(bs)"), 0, 20000, None).unpack()
sys.exit(0 if ok else 1)
EOF
      ;;
    kde) timeout 30 /usr/bin/python3 - "$1" <<'EOF'
import os, subprocess, sys, threading, gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
r, w = os.pipe()
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
fds = Gio.UnixFDList.new()
index = fds.append(w)
os.close(w)
chunks = []
reader = threading.Thread(target=lambda: chunks.extend(iter(lambda: os.read(r, 1 << 20), b"")))
reader.start()
reply, _ = bus.call_with_unix_fd_list_sync(
    "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureWorkspace",
    GLib.Variant("(a{sv}h)", ({"include-cursor": GLib.Variant("b", False)}, index)),
    GLib.VariantType("(a{sv})"), 0, 20000, fds, None)
del fds
reader.join(20)
meta = reply.unpack()[0]
data = b"".join(chunks)
w, h, stride = meta["width"], meta["height"], meta["stride"]
rows = b"".join(data[y * stride:y * stride + w * 4] for y in range(h))
subprocess.run(["convert", "-size", "%dx%d" % (w, h), "-depth", "8", "bgra:-", "-alpha", "off", sys.argv[1]],
               input=rows, check=True)
EOF
      ;;
    sway) timeout 30 grim "$1" ;;
    *) timeout 30 xwd -root -silent | convert xwd:- "$1" ;;
  esac
  [ -s "$1" ]
}

# share FILE X Y WIDTH HEIGHT COLOUR: the share of that part of the picture near COLOUR.
share() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -alpha off -fuzz 18% -fill black +opaque "$6" \
    -fill white -opaque "$6" -colorspace gray -format '%[fx:mean]' info: 2>/dev/null || echo 0
}
# photo_at X Y WIDTH HEIGHT: the screen shows the photo there (both colours, most of it).
photo_at() {
  local file=$state/shot-$1.png m g
  shift
  shot "$file" || { echo "no screenshot"; return 1; }
  m=$(share "$file" "$@" '#e0208f') g=$(share "$file" "$@" '#20c040')
  echo "magenta $m, green $g ($(basename "$file"))"
  awk -v m="$m" -v g="$g" 'BEGIN { exit !(m > 0.25 && g > 0.25 && m + g > 0.7) }'
}
# rect WINDOW: "X Y WIDTH HEIGHT" of an X window, on the root.
# largest_window_of PID: the X id of its largest visible window, an editor's main one (a
# first start also asks a question in a small one).
largest_window_of() {
  local w
  for w in $(xdotool search --all --onlyvisible --pid "$1" 2>/dev/null); do
    rect "$w" | awk -v w="$w" '{ print $3 * $4, w }'
  done | sort -n | tail -n 1 | cut -d' ' -f2
}
rect() {
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF } END { if (w) print x, y, w, h }'
}

# KWin's own view of the windows, one JSON line each, from a KWin script.
kwin_view() {
  cat >"$state/view.js" <<'EOF'
var cs = workspace.clientList();
for (var i = 0; i < cs.length; ++i) {
  var c = cs[i];
  print("LUMAROO-KWIN " + JSON.stringify({cls: String(c.resourceClass), caption: String(c.caption),
    x: c.x, y: c.y, w: c.width, h: c.height, skipTaskbar: c.skipTaskbar, skipPager: c.skipPager,
    keepBelow: c.keepBelow, onAllDesktops: c.onAllDesktops}));
}
print("LUMAROO-KWIN-END");
EOF
  local call=(gdbus call --session --dest org.kde.KWin --object-path /Scripting --method)
  local before
  before=$(grep -c LUMAROO-KWIN-END "$state/compositor.log")
  "${call[@]}" org.kde.kwin.Scripting.unloadScript lumaroo-view >/dev/null 2>&1
  "${call[@]}" org.kde.kwin.Scripting.loadScript "$state/view.js" lumaroo-view >/dev/null 2>&1 || return 1
  "${call[@]}" org.kde.kwin.Scripting.start >/dev/null 2>&1
  for _ in $(seq 1 25); do
    [ "$(grep -c LUMAROO-KWIN-END "$state/compositor.log")" -gt "$before" ] && break
    sleep 0.2
  done
  "${call[@]}" org.kde.kwin.Scripting.unloadScript lumaroo-view >/dev/null 2>&1
  awk -v n="$before" '/LUMAROO-KWIN-END/ { seen++ } seen == n && /LUMAROO-KWIN \{/ { sub(/.*LUMAROO-KWIN /, ""); print }' \
    "$state/compositor.log"
}
json_field() { python3 -c 'import json,sys; print(json.loads(sys.argv[1]).get(sys.argv[2]))' "$1" "$2"; }

switch_workspace() {
  case $desktop in
    sway) swaymsg workspace 2 >/dev/null ;;
    *)
      # A second workspace where the window manager keeps a fixed number of them.
      local n
      n=$(xprop -root _NET_NUMBER_OF_DESKTOPS | awk '{ print $NF }')
      if [ "${n:-1}" -lt 2 ] 2>/dev/null; then
        xdotool set_num_desktops 2 >/dev/null 2>&1
        for _ in $(seq 1 25); do
          [ "$(xprop -root _NET_NUMBER_OF_DESKTOPS | awk '{ print $NF }')" -ge 2 ] 2>/dev/null && break
          sleep 0.2
        done
      fi
      xdotool set_desktop 1 >/dev/null 2>&1
      for _ in $(seq 1 25); do
        [ "$(xprop -root _NET_CURRENT_DESKTOP | awk '{ print $NF }')" = 1 ] && break
        sleep 0.2
      done
      ;;
  esac
  sleep 1
}
back_to_first_workspace() {
  case $desktop in
    sway) swaymsg workspace 1 >/dev/null ;;
    *) xdotool set_desktop 0 >/dev/null 2>&1 ;;
  esac
  sleep 0.5
}

widget_pid=""
start_widget() {
  env "${client_env[@]}" LUMAROO_HOME="$home" "$widget" --family large >>"$state/widget.log" 2>&1 &
  widget_pid=$!
  window=""
  for _ in $(seq 1 150); do
    window=$(xdotool search --onlyvisible --pid "$widget_pid" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$widget_pid" 2>/dev/null || return 1
    sleep 0.2
  done
  [ -n "$window" ] && sleep 1.5 # the picture comes from a process of its own
}
close_widget() {
  env "${client_env[@]}" LUMAROO_HOME="$home" "$widget" close >/dev/null 2>&1
  for _ in $(seq 1 50); do kill -0 "$widget_pid" 2>/dev/null || break; sleep 0.2; done
  kill "$widget_pid" 2>/dev/null
  wait "$widget_pid" 2>/dev/null
}

# note CHECK yes|no WHY...: one check's result, with what it saw.
note() {
  local check=$1 result=$2; shift 2
  results[$check]=$result
  echo "  $check: $result — $*"
  [ "$result" = no ] && failed+=("$desktop: $check ($*)")
  return 0
}

# set_client_env: what the session's programs see, once the desktop has started.
set_client_env() {
  # As a session's environment has it; QT_QPA_PLATFORM stays unset, as people leave it.
  # The login entries go where the session's own would (the suite points elsewhere).
  client_env=(-u QT_QPA_PLATFORM -u XDG_CURRENT_DESKTOP DISPLAY="$DISPLAY"
              XDG_RUNTIME_DIR="$state/client-run" XDG_SESSION_TYPE="$XDG_SESSION_TYPE"
              HOME="$state/home" XDG_CONFIG_HOME="$state/home/.config")
  [ -n "$WAYLAND_DISPLAY" ] && client_env+=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY")
  # The name the desktop's session gives its programs (the editor picks its look by it).
  case $desktop in
    gnome*) client_env+=(XDG_CURRENT_DESKTOP=GNOME) ;;
    kde*) client_env+=(XDG_CURRENT_DESKTOP=KDE) ;;
    sway) client_env+=(XDG_CURRENT_DESKTOP=sway) ;;
  esac
  return 0
}

try_desktop() {
  desktop=$1
  state=$scratch/$desktop
  home=$state/lumaroo
  mkdir -p "$state/home" "$state/run" "$state/client-run"
  chmod 700 "$state/run" "$state/client-run"
  cp -r "$scratch/store" "$home"
  unset DISPLAY WAYLAND_DISPLAY XAUTHORITY SWAYSOCK DBUS_SESSION_BUS_ADDRESS XDG_SESSION_TYPE
  WAYLAND_DISPLAY="" XDG_SESSION_TYPE="" DBUS_SESSION_BUS_ADDRESS="" reason="" missing=0
  local t0=$SECONDS
  if ! "start_${desktop//-/_}"; then
    if [ "$missing" = 1 ]; then
      echo "SKIP $desktop: $reason"
      echo "ROW|$desktop|skipped: $reason"
      summary[$desktop]="skipped: $reason"
    else
      reason=${reason:-it did not start}
      echo "FAIL $desktop is installed, but $reason"
      [ -s "$state/compositor.log" ] && tail -n 5 "$state/compositor.log" | sed 's/^/  log: /'
      echo "ROW|$desktop|installed, but $reason"
      failed+=("$desktop: installed, but $reason")
      summary[$desktop]="FAILED: installed, but $reason"
    fi
    stop_session
    return 0
  fi
  ran=$((ran + 1))
  local failed_before=${#failed[@]}
  export DISPLAY
  [ -n "$WAYLAND_DISPLAY" ] && export WAYLAND_DISPLAY
  [ -n "$DBUS_SESSION_BUS_ADDRESS" ] && export DBUS_SESSION_BUS_ADDRESS
  echo "$desktop: started in $((SECONDS - t0)) s (DISPLAY=$DISPLAY${WAYLAND_DISPLAY:+, Wayland})"
  set_client_env
  kwin_all="" kwin_below=""
  declare -gA results=([mapped]=- [photo]=- [corners]=- [below]=- [taskbar]=- [workspaces]=- [place]=- [editor]=- [login]=- [dark]=- [chooser]=-)

  if [ "$desktop" = sway ]; then
    check_sway_widget
  elif ! start_widget; then
    note mapped no "no window mapped: $(tail -n 3 "$state/widget.log" | tr '\n' ' ')"
  else
    local x y w h
    read -r x y w h < <(rect "$window")
    note mapped yes "window $window at $x,$y, ${w}x$h"

    local seen corner
    seen=$(photo_at first "$x" "$y" "$w" "$h") && note photo yes "$seen" || note photo no "$seen"
    # Round corners: the desktop shows at the very corner, the photo a corner radius in.
    if [ -s "$state/shot-first.png" ]; then
      corner=$(share "$state/shot-first.png" "$x" "$y" 4 4 '#e0208f')
      inside=$(share "$state/shot-first.png" $((x + 20)) $((y + 20)) 4 4 '#e0208f')
      if awk -v c="$corner" -v i="$inside" 'BEGIN { exit !(c < 0.2 && i > 0.9) }'; then
        note corners yes "the top-left 4x4 pixels show no photo ($corner), 20 px in all photo ($inside)"
      else
        note corners no "the top-left 4x4 pixels show the photo ($corner), 20 px in ($inside)"
      fi
    fi

    # The window manager's own view.
    case $desktop in
      kde | kde-x11)
        local view
        view=$(kwin_view | grep '"cls":"lumaroo-widget"' | head -n 1)
        if [ -z "$view" ]; then
          note taskbar no "KWin's script lists no lumaroo-widget window"
        elif [ "$(json_field "$view" skipTaskbar)" = True ] && [ "$(json_field "$view" skipPager)" = True ]; then
          note taskbar yes "KWin: $view"
        else
          note taskbar no "KWin: $view"
        fi
        kwin_all=$(json_field "$view" onAllDesktops 2>/dev/null) kwin_below=$(json_field "$view" keepBelow 2>/dev/null)
        ;;
      *)
        local states
        states=$(xprop -id "$window" _NET_WM_STATE)
        if grep -q SKIP_TASKBAR <<<"$states" && grep -q SKIP_PAGER <<<"$states"; then
          note taskbar yes "$states"
        else
          note taskbar no "$states"
        fi
        ;;
    esac

    # A window over it: the widget stays below, also once activated.
    env DISPLAY="$DISPLAY" xlogo -name lumaroo-cover -bg '#2040e0' -fg '#2040e0' -geometry "240x240+$((x + 60))+$((y + 60))" \
      >/dev/null 2>&1 &
    local cover_pid=$! cover=""
    for _ in $(seq 1 50); do
      cover=$(xdotool search --onlyvisible --classname lumaroo-cover 2>/dev/null | head -n 1)
      [ -n "$cover" ] && break
      sleep 0.2
    done
    if [ -z "$cover" ]; then
      note below no "the covering window (xlogo) did not map"
    else
      sleep 0.5
      xdotool windowmove "$cover" $((x + 60)) $((y + 60)) >/dev/null 2>&1
      xdotool windowactivate "$window" >/dev/null 2>&1
      sleep 1
      local cx cy cw ch
      read -r cx cy cw ch < <(rect "$cover")
      # The part of the cover that lies over the widget.
      local ox=$((cx > x ? cx : x)) oy=$((cy > y ? cy : y))
      local ox2=$((cx + cw < x + w ? cx + cw : x + w)) oy2=$((cy + ch < y + h ? cy + ch : y + h))
      if [ $((ox2 - ox)) -lt 40 ] || [ $((oy2 - oy)) -lt 40 ]; then
        note below no "the covering window is at $cx,$cy ${cw}x$ch, not over the widget"
      else
        local file=$state/shot-below.png blue
        shot "$file"
        blue=$(share "$file" $((ox + 5)) $((oy + 5)) $((ox2 - ox - 10)) $((oy2 - oy - 10)) '#2040e0')
        if awk -v b="$blue" 'BEGIN { exit !(b > 0.9) }'; then
          note below yes "the window over it shows there (blue $blue)${kwin_below:+; KWin keepBelow $kwin_below}"
        else
          note below no "the widget shows through the window over it (blue $blue of the overlap)"
        fi
      fi
      kill "$cover_pid" 2>/dev/null
      wait "$cover_pid" 2>/dev/null
    fi

    # Another workspace: the widget is still on screen.
    switch_workspace
    local current
    current=$(xprop -root _NET_CURRENT_DESKTOP | awk '{ print $NF }')
    if [ "$current" != 1 ] && [ "$current" != 2 ]; then
      note workspaces no "could not switch workspace (current: $current)"
    else
      # KWin on X11 may show a window of another desktop; its own view must agree.
      if seen=$(photo_at workspace "$x" "$y" "$w" "$h") && [ "${kwin_all:-True}" = True ]; then
        note workspaces yes "on workspace $current: $seen${kwin_all:+; KWin onAllDesktops $kwin_all}"
      else
        note workspaces no "on workspace $current: $seen${kwin_all:+; KWin onAllDesktops $kwin_all}"
      fi
    fi
    back_to_first_workspace

    # Dragged, closed and started again: where the drag left it.
    local to_x=$((x - 300)) to_y=$((y + 150))
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) >/dev/null 2>&1
    sleep 0.3
    xdotool mousedown 1 >/dev/null 2>&1
    sleep 0.3
    for step in 1 2 3 4 5; do
      xdotool mousemove $((x + w / 2 - 60 * step)) $((y + h / 2 + 30 * step)) >/dev/null 2>&1
      sleep 0.2
    done
    xdotool mouseup 1 >/dev/null 2>&1
    sleep 1
    local dx dy
    read -r dx dy _ _ < <(rect "$window")
    close_widget
    if ! start_widget; then
      note place no "the widget did not map again"
    else
      local rx ry
      read -r rx ry _ _ < <(rect "$window")
      if [ "$dx,$dy" = "$x,$y" ]; then
        note place no "the drag did not move it (still at $x,$y); after a restart at $rx,$ry"
      elif within 2 "$rx" "$dx" && within 2 "$ry" "$dy"; then
        note place yes "dragged from $x,$y to $dx,$dy; after a restart at $rx,$ry"
      else
        note place no "dragged from $x,$y to $dx,$dy; after a restart at $rx,$ry"
      fi
      # The editor opened beside the running widget: their titles must not collide.
      check_editor 1
      case $desktop in gnome | kde) check_login "$rx" "$ry" ;; esac
      close_widget
    fi
  fi

  [ "${results[editor]}" = - ] && check_editor 1
  # At 2x too.
  [ "${results[editor]}" = yes ] && check_editor 2
  [ "$desktop" = gnome ] && check_gnome_look
  echo "ROW|$desktop|${results[mapped]}|${results[photo]}|${results[corners]}|${results[below]}|${results[taskbar]}|${results[workspaces]}|${results[place]}|${results[editor]}"
  stop_session
  echo "$desktop: done in $((SECONDS - t0)) s"
  local check checked=()
  for check in "${!results[@]}"; do [ "${results[$check]}" = - ] || checked+=("$check"); done
  summary[$desktop]="ran ${#checked[@]} checks ($(printf '%s\n' "${checked[@]}" | sort | tr '\n' ' ' | sed 's/ $//')), $((${#failed[@]} - failed_before)) failed, in $((SECONDS - t0)) s"
}

# --- sway: the widget as a layer surface ------------------------------------------------

# photo_box FILE: "X Y WIDTH HEIGHT" of the part of the screenshot showing the photo's
# colours (empty when none does).
photo_box() {
  convert "$1" -alpha off -fuzz 18% -fill '#ff0000' -opaque '#e0208f' -opaque '#20c040' \
    -fuzz 0 -fill black +opaque '#ff0000' -bordercolor black -border 1 -format '%@' info: 2>/dev/null |
    awk -F'[x+]' '$1 > 100 && $2 > 100 { print $3 - 1, $4 - 1, $1, $2 }'
}
# widget_box NAME: waits (10 s) until the screen shows the photo; its box.
widget_box() {
  local file=$state/shot-$1.png box="" i
  for i in $(seq 1 20); do
    shot "$file" && box=$(photo_box "$file")
    [ -n "$box" ] && break
    sleep 0.5
  done
  echo "$box"
}
start_sway_widget() {
  env "${client_env[@]}" "$@" LUMAROO_HOME="$home" "$widget" --family large >>"$state/widget.log" 2>&1 &
  widget_pid=$!
  sleep 2 # the picture comes from a process of its own
}
# cursor set X Y | press button1|button3 | release ...: the virtual pointer, moved or
# pressed; waits until the compositor has it.
cursor() {
  local line
  case $1 in
    set) line="move $2 $3 $W $H" ;;
    press | release) line="$1 $([ "$2" = button3 ] && echo 273 || echo 272)" ;;
  esac
  local before
  before=$(grep -c '^ok' "$state/pointer.log")
  echo "$line" >&"$pointer_in"
  for _ in $(seq 1 25); do
    [ "$(grep -c '^ok' "$state/pointer.log")" -gt "$before" ] && break
    sleep 0.1
  done
  sleep 0.2
}
# The X window sway and X both call focused: "sway-id/x-id".
x_focus() {
  echo "$(swaymsg -t get_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("focused"): print(n.get("window") or n.get("type")); sys.exit(0)
    for c in n.get("nodes", []) + n.get("floating_nodes", []): walk(c)
walk(json.load(sys.stdin))')/$(xdotool getwindowfocus 2>/dev/null)"
}
# start_xlogo NAME COLOUR: an X window, placed by sway's rules for new windows (tiled).
start_xlogo() {
  env DISPLAY="$DISPLAY" xlogo -name "$1" -bg "$2" -fg "$2" >/dev/null 2>&1 &
  xlogo_pid=$!
}
# xlogo_window NAME: its X id once mapped.
xlogo_window() {
  local id=""
  for _ in $(seq 1 50); do
    id=$(xdotool search --onlyvisible --classname "$1" 2>/dev/null | head -n 1)
    [ -n "$id" ] && break
    sleep 0.2
  done
  echo "$id"
}

# drag_to FROM_X FROM_Y TO_X TO_Y: the virtual pointer pressed at one place, moved in steps
# to the other and released there.
drag_to() {
  local step
  cursor set "$1" "$2"
  cursor press button1
  for step in 1 2 3 4 5; do cursor set $(($1 + ($3 - $1) * step / 5)) $(($2 + ($4 - $2) * step / 5)); done
  cursor release button1
}
# check_sway_drop X Y WIDTH HEIGHT: a photo file (its name percent-encoded in the URL)
# dragged from a Wayland window onto the widget there is added to the store; dropped again,
# the widget says so in a message. The photo has the first one's colours the other way up,
# so the checks after it still find the widget whichever of the two it shows.
check_sway_drop() {
  local x=$1 y=$2 w=$3 h=$4 file="$state/dropped photo ü.jpg" sx=20 sy=20 source_pid mapped="" stored="" ended message=""
  convert -size 600x600 xc:'#20c040' \( -size 600x600 xc:'#e0208f' \) -append "$file"
  # Its window floats beside the widget, not over it.
  [ "$x" -lt 260 ] && sx=$((W - 220))
  env "${client_env[@]}" QT_QPA_PLATFORM=wayland "$LUMAROO_DRAG_SOURCE" "$file" >"$state/drag-source.log" 2>&1 &
  source_pid=$!
  for _ in $(seq 1 50); do
    swaymsg -t get_tree 2>/dev/null | grep -q '"app_id": "lumaroo-drag-source"' && { mapped=1; break; }
    sleep 0.2
  done
  if [ -z "$mapped" ]; then
    note drop no "the drag source's window did not map: $(tail -n 2 "$state/drag-source.log" | tr '\n' ' ')"
    kill "$source_pid" 2>/dev/null; wait "$source_pid" 2>/dev/null
    return 0
  fi
  swaymsg "[app_id=lumaroo-drag-source] floating enable, border none, resize set 200 200, move position $sx $sy" >/dev/null
  sleep 0.5
  drag_to $((sx + 100)) $((sy + 100)) $((x + w / 2)) $((y + h / 2))
  for _ in $(seq 1 50); do
    LUMAROO_HOME="$home" QT_QPA_PLATFORM=offscreen "$editor" import --dry-run "$file" 2>&1 | grep -q 'already stored' &&
      { stored=1; break; }
    sleep 0.2
  done
  ended=$(grep -m1 -E '^(copied|moved|ignored)' "$state/drag-source.log")
  if [ -z "$stored" ]; then
    kill "$source_pid" 2>/dev/null; wait "$source_pid" 2>/dev/null
    note drop no "dragged from a Wayland window at $sx,$sy onto the widget at $x,$y (the drag $(grep -q '^started' "$state/drag-source.log" && echo "started, ended: ${ended:-not yet}" || echo "did not start")): the store does not hold it; $(tail -n 2 "$state/widget.log" | tr '\n' ' ')"
    return 0
  fi
  # The same photo again: its message ("already stored as photo 2"), an X11 window of the
  # widget's, is closed so that it covers nothing later.
  sleep 0.5
  drag_to $((sx + 100)) $((sy + 100)) $((x + w / 2)) $((y + h / 2))
  for _ in $(seq 1 25); do
    message=$(xdotool search --onlyvisible --pid "$widget_pid" 2>/dev/null | head -n 1)
    [ -n "$message" ] && break
    sleep 0.2
  done
  kill "$source_pid" 2>/dev/null; wait "$source_pid" 2>/dev/null
  if [ -z "$message" ]; then
    note drop no "the photo reached the store (the drag ended: ${ended:-?}), but dropped again no message showed"
    return 0
  fi
  local shown
  shown=$(rect "$message")
  shot "$state/shot-message.png"
  swaymsg "[id=$message] kill" >/dev/null
  note drop yes "dragged from a Wayland window at $sx,$sy onto the widget at $x,$y: the store holds it (the drag ended: ${ended:-?}); dropped again, a message showed at ${shown:-?}"
}

check_sway_widget() {
  results[taskbar]=-
  echo "  taskbar: - (sway has no task bar or pager)"
  local pointer_ok=""
  if [ -x "${LUMAROO_VIRTUAL_POINTER:-}" ]; then
    # Fed through a pipe held open by this shell.
    mkfifo "$state/pointer.in"
    setsid env WAYLAND_DISPLAY="$WAYLAND_DISPLAY" XDG_RUNTIME_DIR="$state/client-run" "$LUMAROO_VIRTUAL_POINTER" \
      <"$state/pointer.in" >"$state/pointer.log" 2>&1 &
    session_pids+=($!)
    local helper=$!
    exec {pointer_in}>"$state/pointer.in"
    wait_for 10 "$helper" grep -q ready "$state/pointer.log" && pointer_ok=1
  fi
  start_sway_widget
  local box x y w h
  box=$(widget_box first)
  if [ -z "$box" ]; then
    note mapped no "the screen shows no photo: $(tail -n 3 "$state/widget.log" | tr '\n' ' ')"
    return 0
  fi
  read -r x y w h <<<"$box"
  local xwin
  xwin=$(xdotool search --onlyvisible --pid "$widget_pid" 2>/dev/null | head -n 1)
  note mapped yes "the photo shows at $x,$y ${w}x$h ($([ -n "$xwin" ] && echo "an X11 window, $xwin" || echo "no X11 window: a layer surface"))"
  local seen
  seen=$(photo_at layer "$x" "$y" "$w" "$h") && note photo yes "$seen" || note photo no "$seen"
  corner=$(share "$state/shot-first.png" "$x" "$y" 4 4 '#e0208f')
  inside=$(share "$state/shot-first.png" $((x + 20)) $((y + 20)) 4 4 '#e0208f')
  if awk -v c="$corner" -v i="$inside" 'BEGIN { exit !(c < 0.2 && i > 0.9) }'; then
    note corners yes "the top-left 4x4 pixels show no photo ($corner), 20 px in all photo ($inside)"
  else
    note corners no "the top-left 4x4 pixels show the photo ($corner), 20 px in ($inside)"
  fi

  # A tiled window, as sway opens every new one, lies over it.
  local cover blue
  start_xlogo lumaroo-cover '#2040e0'
  cover=$(xlogo_window lumaroo-cover)
  if [ -z "$cover" ]; then
    note below no "the covering window (xlogo) did not map"
  else
    sleep 1
    shot "$state/shot-below.png"
    blue=$(share "$state/shot-below.png" $((x + 5)) $((y + 5)) $((w - 10)) $((h - 10)) '#2040e0')
    if awk -v b="$blue" 'BEGIN { exit !(b > 0.9) }'; then
      note below yes "the tiled window over it shows there (blue $blue of the widget's place)"
    else
      note below no "the widget shows through the tiled window over it (blue $blue of its place)"
    fi
  fi
  kill "$xlogo_pid" 2>/dev/null; wait "$xlogo_pid" 2>/dev/null

  if [ -z "$pointer_ok" ]; then
    note drop no "no virtual pointer to drag a photo with"
  elif [ ! -x "${LUMAROO_DRAG_SOURCE:-}" ]; then
    note drop no "no Wayland client to drag a photo from (LUMAROO_DRAG_SOURCE: ${LUMAROO_DRAG_SOURCE:-unset})"
  else
    check_sway_drop "$x" "$y" "$w" "$h"
  fi

  # An empty workspace: still shown; pressed there, the floating window keeps the focus.
  switch_workspace
  seen=$(photo_at workspace "$x" "$y" "$w" "$h") && note workspaces yes "on workspace 2: $seen" ||
    note workspaces no "on workspace 2: $seen"
  if [ -z "$pointer_ok" ]; then
    note focus no "no virtual pointer to press it with (LUMAROO_VIRTUAL_POINTER: ${LUMAROO_VIRTUAL_POINTER:-unset}): $(tail -n 2 "$state/pointer.log" 2>/dev/null | tr '\n' ' ')"
  else
    local other before after
    start_xlogo lumaroo-focus '#c0c0c0'
    other=$(xlogo_window lumaroo-focus)
    swaymsg "[instance=lumaroo-focus] floating enable, resize set 200 200, move position 20 20" >/dev/null
    sleep 0.5
    before=$(x_focus)
    cursor set $((x + w / 2)) $((y + h / 2))
    cursor press button1
    cursor release button1
    sleep 0.5
    after=$(x_focus)
    if [ -n "$other" ] && [ "$before" = "$after" ] && [ "${after#*/}" = "$other" ]; then
      note focus yes "a press on the widget left the focus with window $other (sway/X: $after)"
    else
      note focus no "focus before the press $before, after it $after (the floating window: ${other:-none})"
    fi
    kill "$xlogo_pid" 2>/dev/null; wait "$xlogo_pid" 2>/dev/null
  fi
  back_to_first_workspace

  # Dragged, closed and started again: where the drag left it.
  if [ -n "$pointer_ok" ]; then
    local cx=$((x + w / 2)) cy=$((y + h / 2)) dbox dx dy rbox rx ry
    cursor set "$cx" "$cy"
    cursor press button1
    for step in 1 2 3 4 5; do cursor set $((cx - 60 * step)) $((cy + 30 * step)); done
    cursor release button1
    sleep 1
    dbox=$(widget_box dragged)
    read -r dx dy _ _ <<<"$dbox"
    close_widget
    start_sway_widget
    rbox=$(widget_box restarted)
    read -r rx ry _ _ <<<"$rbox"
    if [ -z "$rbox" ]; then
      note place no "the widget did not show again after the drag: $(tail -n 3 "$state/widget.log" | tr '\n' ' ')"
    elif ! within 3 "$dx" "$((x - 300))" || ! within 3 "$dy" "$((y + 150))"; then
      note place no "dragged by -300,+150 from $x,$y, it shows at ${dx:-?},${dy:-?}"
    elif within 2 "$rx" "$dx" && within 2 "$ry" "$dy"; then
      note place yes "dragged from $x,$y to $dx,$dy; after a restart at $rx,$ry"
    else
      note place no "dragged from $x,$y to $dx,$dy; after a restart at $rx,$ry"
    fi
    # The editor opened beside the running widget.
    check_editor 1

    # A right press: its menu, an X11 popup at the pointer; its last item, Close, asks
    # "Remove the widget from your desktop?", whose last button, Remove, ends it.
    local menu="" mx my mw mh
    if [ -n "$rbox" ]; then
      cursor set $((rx + 40)) $((ry + 40))
      cursor press button3
      cursor release button3
      for _ in $(seq 1 25); do
        menu=$(xdotool search --onlyvisible --pid "$widget_pid" 2>/dev/null | grep -vx "${xwin:-none}" | head -n 1)
        [ -n "$menu" ] && break
        sleep 0.2
      done
    fi
    if [ -z "$menu" ]; then
      note menu no "no menu window after a right press at $((rx + 40)),$((ry + 40))"
    else
      read -r mx my mw mh < <(rect "$menu")
      cursor set $((mx + mw / 2)) $((my + mh - 12))
      cursor press button1
      cursor release button1
      # The question: its buttons sit at its bottom right (24 and 16 points in), Remove last.
      local question="" qx qy qw qh
      for _ in $(seq 1 25); do
        question=$(xdotool search --onlyvisible --pid "$widget_pid" 2>/dev/null | grep -vx "${xwin:-none}" | grep -vx "$menu" | head -n 1)
        [ -n "$question" ] && break
        sleep 0.2
      done
      if [ -n "$question" ]; then
        read -r qx qy qw qh < <(rect "$question")
        cursor set $((qx + qw - 24 - 20)) $((qy + qh - 16 - 12))
        cursor press button1
        cursor release button1
      fi
      local ended=""
      for _ in $(seq 1 25); do kill -0 "$widget_pid" 2>/dev/null || { ended=1; break; }; sleep 0.2; done
      if [ -n "$ended" ]; then
        note menu yes "a right press at $((rx + 40)),$((ry + 40)) opened its menu at $mx,$my ${mw}x$mh; Close asked (at ${qx:-?},${qy:-?} ${qw:-?}x${qh:-?}) and Remove ended the widget"
      elif [ -z "$question" ]; then
        note menu no "its menu opened at $mx,$my ${mw}x$mh, but Close at its bottom asked nothing"
      else
        note menu no "its menu opened at $mx,$my ${mw}x$mh and Close asked at $qx,$qy ${qw}x$qh, but Remove at its bottom right did not end the widget"
      fi
    fi
    close_widget
  else
    note place no "no virtual pointer to drag it with"
  fi

  # At 2x: the widget keeps its size in points and sends buffers of twice as many pixels
  # (as its Wayland connection's own log, WAYLAND_DEBUG, shows); the screenshot is in pixels.
  swaymsg output HEADLESS-1 scale 2 >/dev/null
  sleep 1
  start_sway_widget WAYLAND_DEBUG=client
  local sbox sx sy sw sh buffers
  sbox=$(widget_box scale2)
  read -r sx sy sw sh <<<"$sbox"
  buffers=$(grep -o 'set_buffer_scale([0-9]*)\|create_buffer([^)]*)' "$state/widget.log" | tail -n 2 | tr '\n' ' ')
  if [ -z "$sbox" ]; then
    note scale2 no "at 2x the screen shows no photo"
  elif [ $((sw - 2 * w)) -ge -4 ] && [ $((sw - 2 * w)) -le 4 ] && [ $((sh - 2 * h)) -ge -4 ] && [ $((sh - 2 * h)) -le 4 ] &&
       [ $((sx + sw)) -le $((2 * W)) ] && [ $((sy + sh)) -le $((2 * H)) ] &&
       grep -q "set_buffer_scale(2)" <<<"$buffers" && grep -q ", $((2 * w)), $((2 * h))," <<<"$buffers"; then
    note scale2 yes "the photo shows at $sx,$sy ${sw}x$sh pixels on the 2x screen; the widget sent $buffers"
  else
    note scale2 no "the photo shows at $sx,$sy ${sw}x$sh pixels on the 2x screen (1x: ${w}x$h); the widget sent: ${buffers:-nothing}"
  fi
  close_widget
  swaymsg output HEADLESS-1 scale 1 >/dev/null
  sleep 1
  [ -n "${pointer_in:-}" ] && exec {pointer_in}>&-
  pointer_in=""
}

# check_login X Y: the session ends with the widget on the desktop and a new one starts; the
# widget comes back at X,Y from its autostart entry, launched as the session's autostart
# launches it (systemd-xdg-autostart-generator, which GNOME and Plasma sessions use, turns
# each entry into the command it runs; a headless compositor runs no session manager).
check_login() {
  local x=$1 y=$2 folder=$state/home/.config/autostart units=$state/autostart-units entry=""
  entry=$(ls "$folder"/org.lumaroo.LumarooWidget*.desktop 2>/dev/null | head -n 1)
  [ -n "$entry" ] || { note login no "no autostart entry was written in $folder"; return 0; }
  local generator=/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator
  [ -x "$generator" ] || generator=/lib/systemd/user-generators/systemd-xdg-autostart-generator
  [ -x "$generator" ] || { note login no "systemd-xdg-autostart-generator is not installed"; return 0; }
  stop_session
  for _ in $(seq 1 50); do kill -0 "$widget_pid" 2>/dev/null || break; sleep 0.2; done
  kill -0 "$widget_pid" 2>/dev/null && { note login no "the widget outlived its session"; return 0; }
  wait "$widget_pid" 2>/dev/null
  unset DISPLAY WAYLAND_DISPLAY XAUTHORITY DBUS_SESSION_BUS_ADDRESS XDG_SESSION_TYPE
  WAYLAND_DISPLAY="" XDG_SESSION_TYPE="" DBUS_SESSION_BUS_ADDRESS=""
  "start_${desktop//-/_}" || { note login no "the desktop did not start again: ${reason:-}"; return 0; }
  export DISPLAY
  [ -n "$WAYLAND_DISPLAY" ] && export WAYLAND_DISPLAY
  [ -n "$DBUS_SESSION_BUS_ADDRESS" ] && export DBUS_SESSION_BUS_ADDRESS
  set_client_env
  rm -rf "$units" && mkdir -p "$units" "$state/no-system-autostart"
  HOME="$state/home" XDG_CONFIG_HOME="$state/home/.config" XDG_CONFIG_DIRS="$state/no-system-autostart" \
    "$generator" "$units" "$units" "$units" 2>>"$state/generator.log"
  local unit command
  unit=$(grep -l "^SourcePath=$entry\$" "$units"/*.service 2>/dev/null | head -n 1)
  [ -n "$unit" ] || { note login no "the session's autostart makes nothing of $(basename "$entry"): $(cat "$state/generator.log")"; return 0; }
  # ExecStart=:PROGRAM ARGS ("-" and ":" prefixes are systemd's, the words quoted as a shell's).
  command=$(sed -n 's/^ExecStart=[-:@+!]*//p' "$unit")
  local -a argv
  mapfile -t argv < <(python3 -c 'import shlex, sys; print("\n".join(shlex.split(sys.argv[1])))' "$command")
  env "${client_env[@]}" LUMAROO_HOME="$home" "${argv[@]}" >>"$state/widget.log" 2>&1 &
  widget_pid=$!
  window=""
  for _ in $(seq 1 150); do
    window=$(xdotool search --onlyvisible --pid "$widget_pid" 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    kill -0 "$widget_pid" 2>/dev/null || break
    sleep 0.2
  done
  [ -n "$window" ] || { note login no "\`${argv[*]}\` mapped no window: $(tail -n 3 "$state/widget.log" | tr '\n' ' ')"; return 0; }
  sleep 1.5
  local lx ly
  read -r lx ly _ _ < <(rect "$window")
  if within 2 "$lx" "$x" && within 2 "$ly" "$y"; then
    note login yes "after a new session the widget is back at $lx,$ly from \`${argv[*]}\`"
  else
    note login no "after a new session the widget is at $lx,$ly, not at $x,$y"
  fi
}

# check_gnome_look: the desktop's dark preference, set as GNOME sets it, reaches the editor
# through a running XDG desktop portal (GNOME's back end); Select Photo (Ctrl+O) opens
# GNOME's own chooser through that portal, a window of the portal's process, not the
# editor's, attached to the editor's window.
check_gnome_look() {
  if [ ! -f /usr/share/xdg-desktop-portal/portals/gnome.portal ] || ! command -v gsettings >/dev/null; then
    note dark no "xdg-desktop-portal-gnome or gsettings is not installed (scripts/install-deps --test installs them)"
    return 0
  fi
  env HOME="$state/home" XDG_RUNTIME_DIR="$state/client-run" \
    gsettings set org.gnome.desktop.interface color-scheme prefer-dark 2>>"$state/gsettings.log"
  # A GNOME session has its portal running before the first app asks it (the editor asks
  # with a short timeout, and D-Bus starting the portal takes longer).
  local answer
  answer=$(timeout 30 gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
    --method org.freedesktop.portal.Settings.Read org.freedesktop.appearance color-scheme 2>&1)
  case $answer in
    *"uint32 1"*) ;;
    *) note dark no "the portal does not say prefer-dark: $answer"; return 0 ;;
  esac
  local ehome=$state/editor-home-look
  mkdir -p "$ehome"
  env "${client_env[@]}" LUMAROO_HOME="$ehome" "$editor" >"$state/editor-look.log" 2>&1 &
  local pid=$! ewin="" i
  for i in $(seq 1 100); do
    ewin=$(largest_window_of "$pid")
    [ -n "$ewin" ] && break
    sleep 0.2
  done
  sleep 2
  ewin=$(largest_window_of "$pid")
  if [ -z "$ewin" ]; then
    note dark no "no editor window: $(tail -n 3 "$state/editor-look.log" | tr '\n' ' ')"
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    return 0
  fi
  # A first start asks its tracking question over its opening screen: answered by Escape,
  # the page then shows.
  local first=""
  for i in $(seq 1 50); do
    first=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -vx "$ewin" | head -n 1)
    [ -n "$first" ] && break
    sleep 0.2
  done
  if [ -n "$first" ]; then
    xdotool windowactivate --sync "$first" key Escape >/dev/null 2>&1
    for i in $(seq 1 50); do
      xdotool search --onlyvisible --pid "$pid" 2>/dev/null | grep -qvx "$ewin" || break
      sleep 0.2
    done
    sleep 1
  fi
  # The opening screen gives way to the page: its left edge, sampled until it is dark (10 s).
  local grey=""
  for i in $(seq 1 20); do
    grey=$(xwd -silent -id "$ewin" 2>/dev/null | convert xwd:- -gravity west -crop 8x8+4+0 +repage -colorspace Gray \
      -format '%[fx:int(255*mean)]' info: 2>/dev/null)
    [ -n "$grey" ] && [ "$grey" -lt 100 ] && break
    sleep 0.5
  done
  shot "$state/shot-look.png"
  if [ -n "$grey" ] && [ "$grey" -lt 100 ]; then
    note dark yes "GNOME's prefer-dark through the portal: the editor's page is dark (grey $grey of 255)"
  else
    note dark no "GNOME's prefer-dark did not reach the editor (page grey ${grey:-unread} of 255; $(cat "$state/gsettings.log" 2>/dev/null | tail -n 1))"
  fi
  xdotool windowactivate --sync "$ewin" >/dev/null 2>&1
  sleep 0.5
  xdotool key --window "$ewin" ctrl+o >/dev/null 2>&1 || xdotool key ctrl+o
  local chooser="" owner=""
  for i in $(seq 1 75); do
    chooser=$(xdotool search --onlyvisible --name '^Choose a photo$' 2>/dev/null | head -n 1)
    [ -n "$chooser" ] && break
    sleep 0.2
  done
  if [ -z "$chooser" ]; then
    note chooser no "no \"Choose a photo\" window after Ctrl+O: $(tail -n 2 "$state/editor-look.log" | tr '\n' ' ')"
  else
    owner=$(xprop -id "$chooser" _NET_WM_PID 2>/dev/null | awk '{ print $NF }')
    local transient
    transient=$(xprop -id "$chooser" WM_TRANSIENT_FOR 2>/dev/null | awk '{ print $NF }')
    if [ "$owner" = "$pid" ]; then
      note chooser no "\"Choose a photo\" is Qt's own dialog in the editor, not GNOME's through the portal"
    else
      note chooser yes "GNOME's chooser, \"Choose a photo\", shown by $(ps -o comm= -p "$owner" 2>/dev/null || echo "pid $owner")${transient:+, transient for $transient}"
    fi
  fi
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  env HOME="$state/home" XDG_RUNTIME_DIR="$state/client-run" \
    gsettings reset org.gnome.desktop.interface color-scheme 2>/dev/null
}

# The editor's first window (a fresh store: no remembered place) lies inside the free area,
# frame included.
check_editor() {
  local scale=$1 ehome=$state/editor-home-$1
  mkdir -p "$ehome"
  env "${client_env[@]}" QT_SCALE_FACTOR="$scale" LUMAROO_HOME="$ehome" "$editor" >"$state/editor.log" 2>&1 &
  local pid=$! ewin="" area="" frame="" title=""
  case $desktop in
    kde)
      local view=""
      for _ in $(seq 1 60); do
        view=$(kwin_view | grep '"cls":"org.lumaroo.Lumaroo"\|"cls":"lumaroo"' | head -n 1)
        [ -n "$view" ] && break
        sleep 0.5
      done
      sleep 1.5
      view=$(kwin_view | grep '"cls":"org.lumaroo.Lumaroo"\|"cls":"lumaroo"' | head -n 1)
      [ -n "$view" ] && frame="$(json_field "$view" x) $(json_field "$view" y) $(json_field "$view" w) $(json_field "$view" h)"
      [ -n "$view" ] && title=$(json_field "$view" caption)
      area="0 0 $W $H"
      ;;
    sway)
      for _ in $(seq 1 60); do
        frame=$(swaymsg -t get_tree 2>/dev/null | python3 -c '
import json, sys
def walk(n):
    if n.get("app_id") == "org.lumaroo.Lumaroo" and n.get("pid"):
        r = n["rect"]; print(r["x"], r["y"], r["width"], r["height"]); sys.exit(0)
    for c in n.get("nodes", []) + n.get("floating_nodes", []): walk(c)
walk(json.load(sys.stdin))')
        [ -n "$frame" ] && break
        sleep 0.5
      done
      sleep 1.5
      area=$(swaymsg -t get_outputs 2>/dev/null | python3 -c '
import json, sys
r = json.load(sys.stdin)[0]["rect"]; print(r["x"], r["y"], r["width"], r["height"])')
      ;;
    *)
      for _ in $(seq 1 100); do
        ewin=$(largest_window_of "$pid")
        [ -n "$ewin" ] && break
        sleep 0.2
      done
      # Its place is corrected once the window manager has framed it.
      sleep 2
      ewin=$(largest_window_of "$pid")
      if [ -n "$ewin" ]; then
        local ex ey ew eh l r t b
        read -r ex ey ew eh < <(rect "$ewin")
        read -r l r t b < <(xprop -id "$ewin" _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ',')
        # What the window manager shows as its title (KWin numbers equal titles).
        title=$(xprop -id "$ewin" _NET_WM_VISIBLE_NAME 2>/dev/null | sed -n 's/.*= "\(.*\)"$/\1/p')
        [ -n "$title" ] || title=$(xdotool getwindowname "$ewin" 2>/dev/null)
        frame="$((ex - ${l:-0})) $((ey - ${t:-0})) $((ew + ${l:-0} + ${r:-0})) $((eh + ${t:-0} + ${b:-0}))"
        # The window manager's own title bar, as its other apps have (on GNOME's Wayland
        # session the editor runs on XWayland for it). KWin draws none here: Debian's KWin
        # brings no decoration theme of its own (Breeze's comes with Plasma).
        if [ "${t:-0}" -le 0 ] && [ "$desktop" != kde-x11 ]; then
          kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
          note editor no "no title bar from the window manager (_NET_FRAME_EXTENTS: ${l:-none} ${r:-} ${t:-} ${b:-})"
          return 0
        fi
      fi
      area=$(xprop -root _NET_WORKAREA | sed -n 's/.*= //p' | cut -d, -f1-4 | tr -d ',')
      [ -n "$area" ] || area="0 0 $W $H"
      ;;
  esac
  kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
  if [ -z "$frame" ]; then
    note editor no "no editor window found: $(tail -n 3 "$state/editor.log" | tr '\n' ' ')"
    return 0
  fi
  local fx fy fw fh ax ay aw ah
  read -r fx fy fw fh <<<"$frame"
  read -r ax ay aw ah <<<"$area"
  if [ -n "$title" ] && [ "$title" != Lumaroo ]; then
    note editor no "its title is shown as '$title', not 'Lumaroo'"
    return 0
  fi
  if [ "$fx" -ge "$ax" ] && [ "$fy" -ge "$ay" ] && [ $((fx + fw)) -le $((ax + aw)) ] && [ $((fy + fh)) -le $((ay + ah)) ]; then
    note editor yes "at ${scale}x: frame $fx,$fy ${fw}x$fh inside the free area $ax,$ay ${aw}x$ah${title:+, titled '$title'}"
  else
    note editor no "at ${scale}x: frame $fx,$fy ${fw}x$fh overruns the free area $ax,$ay ${aw}x$ah"
  fi
}

failed=()
ran=0
declare -A summary=()
for desktop in "${desktops[@]}"; do
  left=$((budget - (SECONDS - started_at)))
  if [ "$left" -lt 90 ]; then
    echo "SKIP $desktop: the run's time budget (${budget} s) is spent"
    echo "ROW|$desktop|skipped: time budget spent"
    summary[$desktop]="skipped: the run's time budget (${budget} s) was spent before it"
    continue
  fi
  try_desktop "$desktop"
done

echo "Summary ($ran of ${#desktops[@]} desktops ran, in $((SECONDS - started_at)) s):"
for desktop in "${desktops[@]}"; do
  echo "  $desktop: ${summary[$desktop]}"
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAIL: ${#failed[@]} checks failed:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
[ "$ran" -gt 0 ] || { echo "SKIP: no desktop ran here: none is installed, or there was no time (see the summary)"; exit 77; }
echo "ok: every check passed on the $ran desktops that started"
