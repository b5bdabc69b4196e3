#!/usr/bin/env python3
"""Writes text/char_width_table.h: the characters a terminal or a page shows
in two columns, and those it shows in none, as ranges from the Unicode
character database that Python carries."""
import sys
import unicodedata


def ranges(pred):
    out, start = [], None
    for cp in range(0x110000):
        hit = pred(cp)
        if hit and start is None:
            start = cp
        elif not hit and start is not None:
            out.append((start, cp - 1))
            start = None
    if start is not None:
        out.append((start, 0x10FFFF))
    return out


def wide(cp):
    c = chr(cp)
    return unicodedata.category(c) != "Cn" and unicodedata.east_asian_width(c) in ("W", "F")


def zero(cp):
    c = chr(cp)
    if cp == 0x00AD:  # the soft hyphen is shown
        return False
    if 0x1160 <= cp <= 0x11FF:  # Hangul vowels and finals join the syllable before
        return True
    if cp == 0x200B:
        return True
    return unicodedata.category(c) in ("Mn", "Me", "Cf")


def table(name, rs):
    rows = ",\n".join("    {0x%05X, 0x%05X}" % r for r in rs)
    return "inline constexpr char_range %s[] = {\n%s,\n};\n" % (name, rows)


print("// Made by scripts/make_char_width.py from Unicode %s; do not edit." % unicodedata.unidata_version)
print("#pragma once")
print()
print("struct char_range {")
print("    char32_t first;")
print("    char32_t last;")
print("};")
print()
print("// Shown in two columns.")
print(table("char_wide_ranges", ranges(wide)))
print("// Shown in no column of their own: marks that join the character before.")
print(table("char_zero_ranges", ranges(zero)), end="")
