#!/usr/bin/env python3
"""Keeps Qt Designer form files (.ui) in Designer's own layout: one element per line,
indented by one space per level, texts untouched.

  tools/uiformat.py FILE...          rewrite the files in place
  tools/uiformat.py --check FILE...  list the files not in that layout; exit 1 if any
"""
import sys
import xml.etree.ElementTree as ET


def formatted(path):
    with open(path, 'rb') as f:
        root = ET.parse(f).getroot()
    ET.indent(root, space=' ')
    # Designer closes empty elements without a space before the slash.
    body = ET.tostring(root, encoding='unicode').replace(' />', '/>')
    return '<?xml version="1.0" encoding="UTF-8"?>\n' + body + '\n'


def main(argv):
    check = '--check' in argv
    files = [a for a in argv if a != '--check']
    bad = []
    for path in files:
        try:
            text = formatted(path)
        except ET.ParseError as e:
            print(f'{path}: not a well-formed form file: {e}', file=sys.stderr)
            bad.append(path)
            continue
        with open(path, encoding='utf-8') as f:
            old = f.read()
        if old == text:
            continue
        if check:
            print(f'{path}: not in the form layout (run tools/uiformat.py {path})')
            bad.append(path)
        else:
            with open(path, 'w', encoding='utf-8') as f:
                f.write(text)
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
