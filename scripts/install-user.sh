#!/usr/bin/env bash
# Installs Pavlune for the current user, without root: the self-updating bundle in
# $XDG_DATA_HOME/pavlune/Pavlune.app (~/.local/share by default), its menu entry and icon beside the user's other
# ones, and pavlune and pavlune-switch in ~/.local/bin. The menu entry names the bundle's program by its full
# path; a self-update replaces the bundle in place, so the entry keeps pointing at the right program.
# Usage: scripts/install-user.sh [--program BUILT_PAVLUNE]   install (again: an installed copy is replaced)
#        scripts/install-user.sh --uninstall [--purge]       remove all of it, the login item too; the settings
#                                                             stay, unless --purge
#   --program: bundle a program already built (its update helper and pavlune-switch beside it) instead of
#   building the release flavour.
set -euo pipefail
cd "$(dirname "$0")/.."
data=${XDG_DATA_HOME:-$HOME/.local/share}
config=${XDG_CONFIG_HOME:-$HOME/.config}
bin=$HOME/.local/bin
home_of_bundle=$data/pavlune
bundle=$home_of_bundle/Pavlune.app
id=io.pavlune.Pavlune
entry=$data/applications/$id.desktop
icon=$data/icons/hicolor/scalable/apps/$id.svg

refresh_caches() {  # what the menus read; absent tools are not needed
  command -v update-desktop-database >/dev/null && update-desktop-database -q "$data/applications" 2>/dev/null || true
  command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t "$data/icons/hicolor" 2>/dev/null || true
}

uninstall() {
  local purge=$1
  if [ -x "$bundle/bin/pavlune" ]; then
    "$bundle/bin/pavlune" --quit >/dev/null 2>&1 || true
    "$bundle/bin/pavlune" --login off >/dev/null 2>&1 || true
  fi
  for link in "$bin/pavlune" "$bin/pavlune-switch"; do
    # Only the links into our bundle: a program of that name put there otherwise is not ours to remove.
    if [ -L "$link" ] && [[ "$(readlink "$link")" == "$bundle/"* ]]; then rm -f "$link"; fi
  done
  rm -f "$entry" "$icon"
  rm -rf "$bundle"
  rmdir "$home_of_bundle" 2>/dev/null || true
  if [ "$purge" = 1 ]; then rm -rf "$config/pavlune"; fi
  refresh_caches
  echo "install-user: Pavlune removed$([ "$purge" = 1 ] && echo ", its settings too" || echo "; its settings stay in $config/pavlune")"
}

case "${1:-}" in
  --uninstall)
    purge=0
    [ "${2:-}" = "--purge" ] && purge=1
    uninstall "$purge"
    exit 0 ;;
  --program) program=$(realpath "${2:?--program needs the built pavlune}") ;;
  "") program= ;;
  *) sed -n '2,12p' "$0" >&2; exit 2 ;;
esac

case "$bundle" in
  *[\"\`\$\\%\|\&]*) echo "install-user: $bundle holds a character a menu entry cannot start a program from" >&2; exit 1 ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$program" ]; then
  scripts/build.sh release pavlune
  cmake --install build/release --prefix "$work/stage" >/dev/null
else
  cmake -S . -B "$work/build" -G Ninja -DPAVLUNE_PREBUILT_PROGRAM="$program" >/dev/null
  cmake --install "$work/build" --prefix "$work/stage" >/dev/null
fi
# The new bundle replaces the old one whole; the running switcher, if any, is asked to quit first.
[ -x "$bundle/bin/pavlune" ] && { "$bundle/bin/pavlune" --quit >/dev/null 2>&1 || true; }
mkdir -p "$home_of_bundle" "$bin" "$(dirname "$entry")" "$(dirname "$icon")"
rm -rf "$bundle"
mv "$work/stage/Pavlune.app" "$bundle"

# The bundle's menu entry, its program named by full path (quoted, as the desktop entry format allows).
sed -e "s|^Exec=pavlune|Exec=\"$bundle/bin/pavlune\"|" "$bundle/share/applications/$id.desktop" >"$entry.new"
mv "$entry.new" "$entry"
cp "$bundle/share/icons/hicolor/scalable/apps/$id.svg" "$icon"
ln -sfn "$bundle/bin/pavlune" "$bin/pavlune"
ln -sfn "$bundle/bin/pavlune-switch" "$bin/pavlune-switch"
refresh_caches
echo "install-user: Pavlune is in $bundle; its menu entry is $entry"
case ":$PATH:" in *":$bin:"*) ;; *) echo "install-user: $bin is not on your PATH; add it to run pavlune by name" ;; esac
