#!/usr/bin/python3
"""Writes the tables of 15,000,000 cells (a header row and 999,999 rows of 15 columns) that
wide_bench.mjs opens as the main table, and the small source they are joined with:

  wide-numbers.xlsx  numbers: column A the key 0–999 (row number modulo 1,000), the rest small numbers
  wide-text.xlsx     one text, the same in every cell below the header (one shared string)
  wide-source.xlsx   1,000 rows: 编号 0–999 and the text that one key stands for, then the text key

  bench/link/make_wide.py DIR
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'amplification'))
from make_packages import sheet, write_book  # noqa: E402

ROWS = 999999
COLS = 15


def header(names):
    return '<row>' + ''.join('<c t="inlineStr"><is><t>%s</t></is></c>' % n for n in names) + '</row>'


NAMES = ['编号'] + ['列%d' % c for c in range(2, COLS + 1)]


def numbers():
    yield header(NAMES)
    for r in range(ROWS):
        yield '<row><c><v>%d</v></c>%s</row>' % (r % 1000, ''.join('<c><v>%d</v></c>' % ((r + c) % 10) for c in range(1, COLS)))


def text():
    yield header(NAMES)
    row = '<row>' + '<c t="s"><v>0</v></c>' * COLS + '</row>'
    for _ in range(ROWS):
        yield row


def source():
    yield header(['编号', '名称', '文字键'])
    for k in range(1000):
        key = '<c t="inlineStr"><is><t>重复的文字</t></is></c>' if k == 0 else '<c t="inlineStr"><is><t>其他%d</t></is></c>' % k
        yield '<row><c><v>%d</v></c><c t="inlineStr"><is><t>名称%d</t></is></c>%s</row>' % (k, k, key)


out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def book(path, rows, shared=None):
    write_book(path + '.part', sheet(rows), None if shared is None else
               ['<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/'
                'spreadsheetml/2006/main">' + ''.join('<si><t>%s</t></si>' % t for t in shared) + '</sst>'],
               sheet_name='Sheet1')
    os.replace(path + '.part', path)


book(os.path.join(out, 'wide-numbers.xlsx'), numbers())
book(os.path.join(out, 'wide-text.xlsx'), text(), ['重复的文字'])
book(os.path.join(out, 'wide-source.xlsx'), source())
for name in ('wide-numbers.xlsx', 'wide-text.xlsx', 'wide-source.xlsx'):
    print(name, os.path.getsize(os.path.join(out, name)))
