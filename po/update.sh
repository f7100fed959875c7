#!/bin/sh
# Remakes po/addressbook-convert.pot from the converter's sources and
# merges it into po/zh_CN.po. Run from anywhere.
set -e
cd "$(dirname "$0")/.."
xgettext --language=C++ --keyword=_ --keyword=N_ --from-code=UTF-8 \
  --package-name=addressbook-convert --msgid-bugs-address= --no-location --sort-output \
  -o po/addressbook-convert.pot convert/*.cc convert/*/*.cc
[ -f po/zh_CN.po ] && msgmerge --quiet --update --no-fuzzy-matching --backup=none --sort-output \
  po/zh_CN.po po/addressbook-convert.pot
