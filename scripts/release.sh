#!/usr/bin/env bash
# Makes a signed release of a configured build: OUT_DIR/Pavlune-VERSION.zip and OUT_DIR/latest.json.
# Usage: scripts/release.sh BUILD_DIR SECRET_KEY OUT_DIR
#   BUILD_DIR   a configured and built CMake build (its PAVLUNE_VERSION names the release)
#   SECRET_KEY  a minisign secret key (minisign -G); its public key must be the build's PAVLUNE_UPDATE_PUBLIC_KEY
#   OUT_DIR     receives the package and the release document
# RELEASE_BASE_URL is where the package will be served from (the asset's browser_download_url is
# $RELEASE_BASE_URL/Pavlune-VERSION.zip); by default the GitHub release download folder of the build's owner.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 BUILD_DIR SECRET_KEY OUT_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
key=$2
out=$3
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || { echo "release: $build is not a configured build" >&2; exit 1; }
[ -f "$key" ] || { echo "release: no secret key at $key" >&2; exit 1; }
setting() { sed -n "s/^$1:[A-Z]*=//p" "$cache" | head -1; }
version=$(setting PAVLUNE_VERSION)
owner=$(setting PAVLUNE_UPDATE_OWNER)
[ -n "$version" ] || { echo "release: the build has no PAVLUNE_VERSION" >&2; exit 1; }
base_url=${RELEASE_BASE_URL:-https://github.com/$owner/Pavlune/releases/download/v$version}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage" --strip >/dev/null
app="$stage/Pavlune.app"
[ -d "$app" ] || { echo "release: the install made no Pavlune.app" >&2; exit 1; }
if [ -n "$(find "$app" ! -type f ! -type d)" ]; then
  echo "release: the bundle holds something other than files and folders:" >&2
  find "$app" ! -type f ! -type d >&2
  exit 1
fi
# The modes an installation will see: folders and programs 0755, everything else 0644.
find "$app" -type d -exec chmod 0755 {} +
find "$app" -type f -perm /111 -exec chmod 0755 {} +
find "$app" -type f ! -perm /111 -exec chmod 0644 {} +

# The manifest: "TYPE MODE SHA256 PATH" per folder and file, sorted by path bytes, the Signature folder left out.
mkdir -m 0755 "$app/Signature"
python3 - "$app" >"$app/Signature/manifest" <<'PY'
import hashlib, os, stat, sys
root = os.fsencode(sys.argv[1])
entries = []
for folder, dirs, files in os.walk(root):
    rel_folder = os.path.relpath(folder, root)
    if rel_folder == b".":
        rel_folder = b""
        dirs[:] = [d for d in dirs if d != b"Signature"]
    for name in dirs + files:
        rel = rel_folder + b"/" + name if rel_folder else name
        if b"\n" in rel or b"\r" in rel:
            sys.exit("release: a name holds a line break: %r" % rel)
        info = os.lstat(os.path.join(folder, name))
        mode = "%04o" % stat.S_IMODE(info.st_mode)
        if stat.S_ISDIR(info.st_mode):
            entries.append((rel, b"d " + mode.encode() + b" - " + rel + b"\n"))
        else:
            digest = hashlib.sha256()
            with open(os.path.join(folder, name), "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    digest.update(block)
            entries.append((rel, b"f " + mode.encode() + b" " + digest.hexdigest().encode() + b" " + rel + b"\n"))
sys.stdout.buffer.write(b"".join(line for _, line in sorted(entries)))
PY
minisign -S -s "$key" -m "$app/Signature/manifest" -x "$app/Signature/manifest.minisig" \
  -t "Pavlune $version" >/dev/null
chmod 0644 "$app/Signature/manifest" "$app/Signature/manifest.minisig"

mkdir -p "$out"
package="Pavlune-$version.zip"
python3 - "$stage" "$out/$package" <<'PY'
import os, sys, zipfile
stage, target = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(target + ".part", "w", zipfile.ZIP_DEFLATED) as archive:
    for folder, dirs, files in os.walk(os.path.join(stage, "Pavlune.app")):
        dirs.sort()
        archive.write(folder, os.path.relpath(folder, stage))
        for name in sorted(files):
            path = os.path.join(folder, name)
            archive.write(path, os.path.relpath(path, stage))
os.replace(target + ".part", target)
PY
python3 - "$out/latest.json" "$version" "$package" "$base_url" <<'PY'
import json, os, sys
document, version, package, base_url = sys.argv[1:5]
release = {
    "tag_name": "v" + version,
    "name": "Pavlune " + version,
    "assets": [{
        "name": package,
        "size": os.path.getsize(os.path.join(os.path.dirname(document), package)),
        "content_type": "application/zip",
        "browser_download_url": base_url.rstrip("/") + "/" + package,
    }],
}
with open(document, "w") as f:
    json.dump(release, f, indent=2)
    f.write("\n")
PY
echo "$out/$package"
