#!/usr/bin/env bash
# Builds libxlsxwriter as a static library from Debian's source package,
# for a build that cannot use the system's libxlsxwriter-dev: the Windows
# cross-build, a static Linux build.
#
#   cmake/build-libxlsxwriter.sh OUTDIR [TOOLCHAIN_FILE]
#
# OUTDIR (inside the build directory) gets include/ and lib/libxlsxwriter.a,
# and everything the build needs on the way: the package's source, fetched
# by apt-get source through a deb-src list made from the machine's own
# apt sources (same mirrors, same release, same keys; the machine's lists
# are not changed), and the build tree. TOOLCHAIN_FILE is a CMake
# toolchain file (e.g. cmake/mingw-w64-x86_64.cmake); without it the host
# compiler ($CC, else cc) is used. zlib must be there for the target
# (Windows: libz-mingw-w64-dev). Nothing is done when OUTDIR has the
# library already.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 OUTDIR [TOOLCHAIN_FILE]" >&2; exit 2; }
out=$(realpath -m "$1")
toolchain=${2:+$(realpath "$2")}
[ -f "$out/lib/libxlsxwriter.a" ] && exit 0

work=$out/work
rm -rf "$work"
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" \
  "$work/apt/cache/archives/partial" "$work/source"

# deb-src entries for every deb entry of the machine's sources.
shopt -s nullglob
for f in /etc/apt/sources.list.d/*.sources; do
  sed 's/^Types:.*/Types: deb-src/' "$f" > "$work/apt/sources.list.d/$(basename "$f")"
done
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] && sed -n 's/^deb \(.*\)/deb-src \1/p' "$f"
done > "$work/apt/sources.list"
apt=(apt-get -qq -o Dir::Etc::SourceList="$work/apt/sources.list"
     -o Dir::Etc::SourceParts="$work/apt/sources.list.d"
     -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
     -o Dir::State::status=/var/lib/dpkg/status -o APT::Sandbox::User=root)
"${apt[@]}" update
(cd "$work/source" && "${apt[@]}" source libxlsxwriter >/dev/null)
src=$(find "$work/source" -mindepth 1 -maxdepth 1 -type d -name 'libxlsxwriter-*' | head -1)
[ -n "$src" ] || { echo "$0: apt-get source libxlsxwriter gave no source tree" >&2; exit 1; }

# The library alone, with its own copy of minizip, against the target's
# zlib; tmpfileplus makes its temporary files where the system says.
cmake -S "$src" -B "$work/build" ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" -DCMAKE_INSTALL_LIBDIR=lib \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF \
  -DUSE_SYSTEM_MINIZIP=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DCMAKE_PROJECT_INCLUDE="$(dirname "$(realpath "$0")")/libxlsxwriter-zlib-version.cmake" >/dev/null
cmake --build "$work/build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
cmake --install "$work/build" >/dev/null
echo "libxlsxwriter $(basename "$src") built in $out"
