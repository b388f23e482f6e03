#!/usr/bin/env bash
# Installs the Debian packages Pavlune needs to build, run and test (only those missing).
# Usage: scripts/deps.sh [build|run|test]   (default: test, which is the superset)
set -euo pipefail

profile=${1:-test}

build_pkgs=(cmake ninja-build g++ ccache pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev qt6-base-dev qt6-svg-dev libqt6svg6
  libxcb1-dev libxcb-xkb-dev libxcb-xinput-dev libxcb-ewmh-dev libxcb-icccm4-dev libxcb-res0-dev
  libxcb-keysyms1-dev libxcb-xtest0-dev libxcb-damage0-dev libxcb-xfixes0-dev libxcb-composite0-dev libxkbcommon-x11-dev
  libcurl4-openssl-dev libssl-dev libarchive-dev libsodium-dev libatspi2.0-dev
  libwayland-dev wayland-protocols libxkbcommon-dev plasma-wayland-protocols qt6-declarative-dev)
run_pkgs=(xvfb openbox xdotool x11-utils dbus dbus-x11 at-spi2-core python3 python3-gi gir1.2-gtk-3.0 fonts-ipafont-gothic
  x11-apps imagemagick xterm qt6-wayland)
# The end-to-end harness starts each of these window managers by name, picom as a compositor, and
# setxkbmap (x11-xkb-utils) to remap modifier keys; e2fsprogs' chattr makes a folder unwritable even for root
# in the self-update tests; pinentry-gtk2 and i3lock are the real prompt and locker of the Secure Input tests.
# The desktops' own key bindings are read and changed through their settings daemons and tools: xfconf
# (xfconfd, xfconf-query), GSettings on dconf (libglib2.0-bin, dconf-service, dconf-gsettings-backend, the
# GNOME schemas). GTK 4's introspection data is there as on most desktops, so a test client that does not pin
# GTK 3 fails here as it would there. clang and its runtime build the fuzz entry points (libFuzzer).
# sway runs headless for the Wayland tests (with Xwayland for an X client among Wayland ones); foot is the
# Wayland client there and grim takes its pictures; fuzzel (a launcher on an exclusive overlay surface) and
# swaylock are the programs that keep the keyboard from the switcher there; waybar is its tray host. phoc is a
# second wlroots compositor (no IPC: its binding runs `pavlune --switch`), cage one that lacks what Pavlune needs.
# kwin-wayland runs KDE Plasma's compositor headless, typed at through its fake input (whose interface file
# plasma-wayland-protocols has); zenity is the Wayland client there, since foot does not start on KWin's virtual
# output.
# Two monitors need an X server with two RandR outputs, which Xvfb cannot give: Xorg with the dummy driver, its
# second output switched on with xrandr (x11-xserver-utils).
# The Debian package is built with dpkg-dev's tools and checked with lintian, desktop-file-validate
# (desktop-file-utils) and appstreamcli (appstream); man-db renders the manual pages.
test_pkgs=(sway xwayland foot grim fuzzel swaylock waybar phoc cage kwin-wayland zenity
  dpkg-dev lintian desktop-file-utils appstream man-db
  dunst trayer minisign systemd alttab libglib2.0-bin e2fsprogs xfwm4 mutter kwin-x11 i3-wm picom
  pinentry-gtk2 i3lock
  gir1.2-gtk-4.0 clang libclang-rt-dev
  x11-xkb-utils xfconf dconf-service dconf-gsettings-backend gsettings-desktop-schemas
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils)

case "$profile" in
  build) wanted=("${build_pkgs[@]}") ;;
  run) wanted=("${build_pkgs[@]}" "${run_pkgs[@]}") ;;
  test) wanted=("${build_pkgs[@]}" "${run_pkgs[@]}" "${test_pkgs[@]}") ;;
  *) echo "usage: $0 [build|run|test]" >&2; exit 2 ;;
esac

missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Pavlune needs these Debian packages:" >&2
  echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if ! apt-get install -y --no-install-recommends "${missing[@]}" >/tmp/pavlune-apt.log 2>&1; then
  apt-get update >/dev/null 2>&1 || true
  apt-get install -y --no-install-recommends "${missing[@]}" >/tmp/pavlune-apt.log 2>&1 || {
    tail -20 /tmp/pavlune-apt.log >&2; exit 1; }
fi
