#!/usr/bin/env python3
"""Writes the converter's built-in catalogue (convert/catalogue.h's
kCatalogue) from a .po file: every translated message that is not fuzzy,
sorted by its msgid's bytes, each string as a C literal with its bytes
beyond ASCII as octal escapes.

Run at build time: python3 tools/gen_catalogue.py po/zh_CN.po OUT.cc
"""

import sys


def unquote(text):
    """The bytes of one "..." line of a .po file."""
    body = text[1:-1]
    out = bytearray()
    escapes = {'n': b'\n', 't': b'\t', '"': b'"', '\\': b'\\', 'r': b'\r'}
    i = 0
    raw = body.encode('utf-8')
    while i < len(raw):
        c = raw[i:i + 1]
        if c == b'\\':
            nxt = chr(raw[i + 1])
            if nxt not in escapes:
                sys.exit('unknown escape \\%s' % nxt)
            out += escapes[nxt]
            i += 2
        else:
            out += c
            i += 1
    return bytes(out)


def entries(path):
    """(msgid, msgstr) of each translated, not fuzzy entry."""
    found = []
    fuzzy = False
    key = None
    parts = {}
    def finish():
        msgid, msgstr = parts.get('msgid'), parts.get('msgstr')
        if msgid and msgstr and not fuzzy:
            found.append((msgid, msgstr))
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            if line.startswith('#'):
                if line.startswith('#,') and 'fuzzy' in line:
                    if parts:
                        finish()
                        parts = {}
                    fuzzy = True
                continue
            if line.startswith('"'):
                parts[key] += unquote(line)
                continue
            word, _, rest = line.partition(' ')
            if word == 'msgid' and parts:
                finish()
                parts = {}
                fuzzy = False
            if word in ('msgid', 'msgstr'):
                key = word
                parts[key] = unquote(rest)
            else:
                sys.exit('%s: cannot read: %s' % (path, line))
    if parts:
        finish()
    return sorted(found)


def literal(data):
    out = '"'
    for b in data:
        ch = chr(b)
        if ch == '\n':
            out += '\\n'
        elif ch == '"' or ch == '\\':
            out += '\\' + ch
        elif 32 <= b < 127 and ch != '?':  # no trigraphs
            out += ch
        else:
            out += '\\%03o' % b
    return out + '"'


def main():
    po, out = sys.argv[1], sys.argv[2]
    lines = ['// Made by tools/gen_catalogue.py from %s; do not edit.' % po.split('/')[-1],
             '#include "catalogue.h"', '', 'const CatalogueEntry kCatalogue[] = {']
    found = entries(po)
    for msgid, msgstr in found:
        lines.append('    {%s,\n     %s},' % (literal(msgid), literal(msgstr)))
    if not found:
        lines.append('    {"", ""},')
    lines += ['};', 'const size_t kCatalogueSize = %d;' % len(found), '']
    with open(out, 'w', encoding='ascii') as f:
        f.write('\n'.join(lines))


main()
