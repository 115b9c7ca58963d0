#!/usr/bin/env bash
# Builds the Debian package from the release build, unpacks it into a throw-away root, runs the
# programs from there (a conversion included) and checks the package with the desktop, AppStream
# and Debian policy checkers. Exits non-zero on the first fault.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${TOVI_PKG_BUILD:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
for tool in dpkg-deb desktop-file-validate appstreamcli lintian ffprobe; do
  command -v "$tool" >/dev/null || { echo "package_check: $tool is missing" >&2; exit 1; }
done

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
# Only what the package holds; "--target package" would build the tests too.
cmake --build "$build" --target tovi tovi-convert tovi-play tovi_packaging_files tovi_skin
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/tovi_${version}_amd64.deb
rm -f "$deb"
(cd "$build" && cpack -G DEB >/dev/null)
[ -f "$deb" ] || { echo "package_check: $deb was not made" >&2; exit 1; }
echo "package: $deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg-deb -x "$deb" "$scratch/root"
usr=$scratch/root/usr
for f in bin/tovi bin/tovi-convert bin/tovi-play share/applications/tovi.desktop \
         share/metainfo/org.example.Tovi.metainfo.xml share/icons/hicolor/48x48/apps/tovi.png \
         share/icons/hicolor/256x256/apps/tovi.png share/man/man1/tovi-convert.1.gz \
         share/man/man1/tovi-play.1.gz share/tovi/skin/lvBack.bmp share/doc/tovi/copyright; do
  [ -e "$usr/$f" ] || { echo "package_check: /usr/$f is missing" >&2; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libavcodec59 libavformat59 libswscale6 libsdl2-2.0-0 libqt6widgets6; do
  case $depends in *"$lib"*) ;; *) echo "package_check: Depends lacks $lib: $depends" >&2; exit 1 ;; esac
done

# The installed programs run from their place and convert.
export TOVI_DATA_DIR=$scratch/data HOME=$scratch/home QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME"
"$usr/bin/tovi-convert" --version | grep -q "Tovi Video Converter"
"$usr/bin/tovi-convert" -q -o "$scratch/out.mp4" samples/sample.mp4
duration=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$scratch/out.mp4")
awk -v d="$duration" 'BEGIN { exit !(d > 0.5) }' || {
  echo "package_check: the installed tovi-convert made no playable file" >&2; exit 1; }
echo "installed tovi-convert converted the sample: $duration s"

desktop-file-validate "$usr/share/applications/tovi.desktop"
appstreamcli validate --no-net "$usr/share/metainfo/org.example.Tovi.metainfo.xml"
# Errors fail; the README says what lintian still notes and why it stays.
lintian --fail-on error "$deb" || {
  echo "package_check: lintian found errors" >&2; exit 1; }
echo "package_check: passed"
