#!/usr/bin/env python3
"""Extracts the copyright notice of the converted bitmap fonts from the
Debian copyright file of xfonts-75dpi (its "font-adobe-75dpi:" section).

Usage: font_notice.py <copyright file> <output>
"""
import sys

SECTION = 'font-adobe-75dpi:'


def main():
    src, out = sys.argv[1:3]
    lines = open(src, encoding='utf-8', errors='replace').read().splitlines()
    try:
        start = lines.index(SECTION) + 1
    except ValueError:
        raise SystemExit('%s: no "%s" section' % (src, SECTION))
    body = []
    for line in lines[start:]:
        if line and not line[0].isspace():
            break
        body.append(line[2:] if line.startswith('  ') else line.strip())
    while body and not body[-1]:
        body.pop()
    if not any('Copyright' in l for l in body):
        raise SystemExit('%s: the section holds no copyright line' % src)
    text = ('The bitmap fonts of this program are converted from the X Window '
            'System 75 dpi bitmap fonts, distributed under this notice:\n\n' +
            '\n'.join(body) + '\n')
    with open(out, 'w', encoding='utf-8') as f:
        f.write(text)


if __name__ == '__main__':
    main()
