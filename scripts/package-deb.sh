#!/usr/bin/env bash
# Builds the Debian package from a release build and checks it: lintian, desktop-file-validate and
# appstreamcli validate, each of which fails the script on an error.
# Usage: scripts/package-deb.sh [--build-only | --install-check] [OUTDIR]
#   --build-only: the release build alone (PAVLUNE_PACKAGE_JOBS=N limits its jobs), for a later run to package.
#   OUTDIR: default out/package; the package is OUTDIR/pavlune_VERSION-1_ARCH.deb, and its files stay unpacked in
#   OUTDIR/root. --install-check (root only, and only where no pavlune package is installed): then installs it
#   with dpkg -i, runs the installed program, removes it with dpkg -r and fails if any of its files is left.
# The build uses Debian's own compiler flags (dpkg-buildflags: hardening included) in build/package.
set -euo pipefail
cd "$(dirname "$0")/.."
install_check=0
build_only=0
if [ "${1:-}" = "--install-check" ]; then install_check=1; shift; fi
if [ "${1:-}" = "--build-only" ]; then build_only=1; shift; fi
out=${1:-out/package}
build=build/package
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Every hardening Debian has, immediate binding included.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
eval "$(dpkg-buildflags --export=sh)"
# CMake reads no CPPFLAGS: the preprocessor's flags (_FORTIFY_SOURCE) go with the compiler's.
export CXXFLAGS="$CPPFLAGS $CXXFLAGS" CFLAGS="$CPPFLAGS $CFLAGS"
source scripts/lib/compiler-cache.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=None -DPAVLUNE_TESTS=OFF -DPAVLUNE_BENCH=OFF \
  -DPAVLUNE_INSTALL_LAYOUT=system -DCMAKE_INSTALL_PREFIX=/usr "${compiler_cache[@]}" >/dev/null
ninja -C "$build" ${PAVLUNE_PACKAGE_JOBS:+-j "$PAVLUNE_PACKAGE_JOBS"} pavlune pavlune-switch pavlune-update-helper
[ "$build_only" = 1 ] && exit 0

version=$(sed -n 's/.*"CFBundleShortVersionString": *"\([^"]*\)".*/\1/p' "$build/bundle/Info.json")
arch=$(dpkg --print-architecture)
root="$out/root"
rm -rf "$root"
DESTDIR="$root" cmake --install "$build" --strip >/dev/null
# As Debian's own packaging strips them: no compiler's comment, no notes.
strip --remove-section=.comment --remove-section=.note "$root/usr/bin/pavlune" "$root/usr/bin/pavlune-switch" \
  "$root/usr/libexec/pavlune/pavlune-update-helper"
# What Debian asks of every package: compressed manual pages, the copyright and a changelog.
gzip -9n "$root"/usr/share/man/man1/*.1
doc="$root/usr/share/doc/pavlune"
install -d "$doc"
install -m 644 packaging/debian/copyright "$doc/copyright"
released=$(sed -n 's/^PAVLUNE_RELEASE_DATE:STRING=//p' "$build/CMakeCache.txt")
sed -e "s/@VERSION@/$version-1/" -e "s/@DATE@/$(LC_ALL=C date -u -R -d "$released 12:00")/" packaging/debian/changelog.in |
  gzip -9n >"$doc/changelog.Debian.gz"

# The libraries the programs link, as the packages that ship them (dpkg-shlibdeps reads a control file).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/debian"
printf 'Source: pavlune\n\nPackage: pavlune\nArchitecture: any\n' >"$work/debian/control"
programs=("$root/usr/bin/pavlune" "$root/usr/bin/pavlune-switch" "$root/usr/libexec/pavlune/pavlune-update-helper")
depends=$(cd "$work" && dpkg-shlibdeps -O "${programs[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package-deb: dpkg-shlibdeps found no libraries" >&2; exit 1; }

install -d "$root/DEBIAN"
sed -e "s/@VERSION@/$version-1/" -e "s/@ARCH@/$arch/" -e "s/@DEPENDS@/$depends/" \
  -e "s/@SIZE@/$(du -sk --exclude=DEBIAN "$root" | cut -f1)/" packaging/debian/control.in >"$root/DEBIAN/control"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum >DEBIAN/md5sums)
chmod 644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
deb="$out/pavlune_${version}-1_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
# What the end-to-end test drives is the package itself, unpacked.
rm -rf "$root"
dpkg -x "$deb" "$root"

desktop-file-validate "$root/usr/share/applications/"*.desktop
appstreamcli validate --no-net "$root/usr/share/metainfo/"*.metainfo.xml
# Errors fail; warnings are printed, and the ones a reviewer would not object to are listed, with why, in
# packaging/debian/lintian-expected.
lintian --fail-on error --suppress-tags-from-file packaging/debian/lintian-expected "$deb"
echo "package-deb: $deb"

if [ "$install_check" = 1 ]; then
  if [ "$(id -u)" != 0 ]; then echo "package-deb: --install-check needs root; skipped" >&2; exit 0; fi
  if dpkg -s pavlune >/dev/null 2>&1; then
    echo "package-deb: a pavlune package is installed already; --install-check leaves it alone" >&2; exit 0
  fi
  dpkg -i "$deb" >/dev/null
  mapfile -t files < <(dpkg -L pavlune | while read -r f; do [ -f "$f" ] && echo "$f"; done)
  [ "${#files[@]}" -gt 5 ] || { echo "package-deb: dpkg -L lists ${#files[@]} files" >&2; exit 1; }
  /usr/bin/pavlune --version | grep -q "^Pavlune $version$" || { echo "package-deb: /usr/bin/pavlune --version" >&2; exit 1; }
  [ -x /usr/libexec/pavlune/pavlune-update-helper ] || { echo "package-deb: no update helper" >&2; exit 1; }
  dpkg -r pavlune >/dev/null
  left=0
  for f in "${files[@]}"; do
    if [ -e "$f" ]; then echo "package-deb: left behind: $f" >&2; left=1; fi
  done
  [ "$left" = 0 ] || exit 1
  echo "package-deb: installed ${#files[@]} files with dpkg -i, removed them all with dpkg -r"
fi
