#!/usr/bin/python3
"""Reads a file addressbook-convert wrote with a real parser and prints
each contact on a line, its values separated by tabs.

    readback.py vcard|csv|json FILE

vcard (3.0 or 4.0, read by vobject): VERSION, UID, the UID Python's
uuid.uuid5 gives for the card, FN, the family name of N, the other four
parts of N joined by '|', the numbers (each with its types in brackets,
the preferred one marked with a '*'), EMAIL, then X-PHONETIC-LAST-NAME and
X-PHONETIC-FIRST-NAME joined by '|'. A property the card lacks is empty
(N: an empty family name and '|||').
csv (read with encoding utf-8-sig): the header row, then every row.
json: the keys of each object, then its values.
xlsx (read by openpyxl): the sheets' names, then every row, each cell
as its value and data type joined by '|' ('-' for no cell); then the
frozen cell, whether each header cell is bold, and the column widths.
vdir (a directory, each file read by vobject): per file its name, then
PRODID, then what vcard prints for the card but the UID it expects.
"""
import os
import csv
import json
import sys
import uuid

import vobject

NAMESPACE = uuid.UUID("8bae7495-8faf-4335-89cc-fb84155d09e9")


def tel_text(tel):
    """The number, its types in brackets when it has any, and a '*' when
    it is the preferred one (TYPE=PREF in 3.0, PREF=1 in 4.0)."""
    types = [t.upper() for t in tel.params.get("TYPE", [])]
    pref = "PREF" in types or tel.params.get("PREF") == ["1"]
    types = [t for t in types if t != "PREF"]
    return tel.value + ("(%s)" % "+".join(types) if types else "") + ("*" if pref else "")


def vcards(path):
    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    for number, card in enumerate(vobject.readComponents(text), 1):
        yield from vcards_of(card, number)


def vcards_of(card, number):
    """What vcards prints for one card, the number-th of its file."""
    version = card.version.value
    name = card.fn.value
    tels = card.contents.get("tel", [])
    phone1 = tels[0].value if tels else ""
    expected = "urn:uuid:%s" % uuid.uuid5(NAMESPACE, "%d\0%s\0%s" % (number, name, phone1))
    family, rest = "", "|||"
    if "n" in card.contents:
        n = card.n.value
        family, rest = n.family, "|".join([n.given, n.additional, n.prefix, n.suffix])
    numbers = ",".join(tel_text(t) for t in tels)
    email = card.email.value if "email" in card.contents else ""
    phonetic = "|".join(card.contents[k][0].value if k in card.contents else ""
                        for k in ("x-phonetic-last-name", "x-phonetic-first-name"))
    yield [version, card.uid.value, expected, name, family, rest, numbers, email, phonetic]


def csv_rows(path):
    with open(path, encoding="utf-8-sig", newline="") as f:
        yield from csv.reader(f, strict=True)


def json_rows(path):
    with open(path, encoding="utf-8") as f:
        for contact in json.load(f):
            yield [",".join(contact.keys())] + list(contact.values())


def xlsx_rows(path):
    import openpyxl
    book = openpyxl.load_workbook(path)
    yield book.sheetnames
    sheet = book.active
    for row in sheet.iter_rows():
        yield ["-" if c.value is None else "%s|%s" % (c.value, c.data_type) for c in row]
    yield ["frozen " + str(sheet.freeze_panes)]
    yield ["bold" if c.font.b else "plain" for c in sheet[1]]
    yield ["%d" % sheet.column_dimensions[c].width for c in "ABCD"]


def vdir_rows(path):
    for name in sorted(os.listdir(path)):
        with open(os.path.join(path, name), encoding="utf-8", newline="") as f:
            card = vobject.readOne(f.read())
        prodid = card.prodid.value if "prodid" in card.contents else "-"
        row = next(vcards_of(card, 1))
        yield [name, prodid] + row[:2] + row[3:]  # its number in a file means nothing here


def main():
    kind, path = sys.argv[1], sys.argv[2]
    # The test compares UTF-8, whatever the locale's encoding is.
    sys.stdout.reconfigure(encoding="utf-8")
    rows = {"vcard": vcards, "csv": csv_rows, "json": json_rows, "xlsx": xlsx_rows,
            "vdir": vdir_rows}[kind](path)
    for row in rows:
        print("\t".join(row))


main()
