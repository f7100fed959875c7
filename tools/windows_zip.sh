#!/bin/sh
# Makes the Windows zip: tools/windows_zip.sh VERSION ZIP, run from the
# top of the tree after make windows. The zip holds x86_64/ and i686/
# with both programs each, README.txt and README.zh-CN.txt (the parts of
# the READMEs for users, then the chapters for users, the one on Windows
# among them, in UTF-8 with a byte order mark and CR LF line ends, so that
# Notepad shows the Chinese) and LICENSE.txt.
set -eu
version=$1
zip=$2

# The README's title and introduction, then its sections whose headings
# are listed ("|" between them); fails when one of them is missing.
user_part() {
  awk -v want="$2" '
    BEGIN { n = split(want, w, "|"); for (i = 1; i <= n; i++) keep[w[i]] = 1; on = 1 }
    /^## / { h = substr($0, 4); on = (h in keep); if (on) seen[h] = 1 }
    on { print }
    END { for (h in keep) if (!(h in seen)) { print "no section \"" h "\" in '"$1"'" > "/dev/stderr"; exit 1 } }
  ' "$1"
}

# The chapters for users, in the order a user needs them: DIR/NAME.md
# for each NAME, without the line at their top that links to the README
# and to the other language's chapter.
chapters() {
  for name in address-book formats import sync windows; do
    test -f "$1/$name.md" || { echo "no chapter $1/$name.md" >&2; exit 1; }
    echo
    grep -v -e '^\[The README\](\.\./README\.md)' -e '^\[中文说明\](\.\./\.\./README\.zh-CN\.md)' \
      "$1/$name.md"
  done
}

# Standard input without what a README marks as not for the zip (how to
# build, test and package: lines between the two marks), with its links
# to the other README (README.zh-CN.md) naming the zip's copy
# (README.zh-CN.txt) instead, and every other link to a file of the tree
# (a chapter, which follows in the same text) as its words alone.
for_zip() {
  sed -e '/^<!-- not in the Windows zip -->$/,/^<!-- end of what is not in the Windows zip -->$/d' \
    -e 's/\[\(README[A-Za-z.-]*\)\.md\](README[A-Za-z.-]*\.md)/\1.txt/g' |
    sed -z 's/\[\([^]]*\)\](\([^):]*\))/\1/g' | cat -s
}

# Standard input with a byte order mark and CR LF line ends.
for_notepad() {
  printf '\357\273\277'
  sed 's/$/\r/'
}

stage=build-windows-zip
rm -rf "$stage"
mkdir -p "$stage/x86_64" "$stage/i686" "$(dirname "$zip")"
# The copies in the zip without their symbol tables.
for exe in addressbook.exe addressbook-convert.exe; do
  x86_64-w64-mingw32-strip -o "$stage/x86_64/$exe" "build-windows/$exe"
  i686-w64-mingw32-strip -o "$stage/i686/$exe" "build-windows-i686/$exe"
done
{ user_part README.md "Installing|A short tour|Things you may not expect" && chapters doc; } |
  for_zip | for_notepad > "$stage/README.txt"
{ user_part README.zh-CN.md "安装|简要导览|可能出乎你意料的地方" && chapters doc/zh_CN; } |
  for_zip | for_notepad > "$stage/README.zh-CN.txt"
sed 's/$/\r/' LICENSE > "$stage/LICENSE.txt"
rm -f "$zip"
(cd "$stage" && zip -q -X -r - x86_64 i686 README.txt README.zh-CN.txt LICENSE.txt) > "$zip"
echo "$zip: addressbook $version for Windows"
