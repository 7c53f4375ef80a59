"""The benchmark's data written by Python's xlsxwriter in constant-memory mode.

Usage: xlsxwriter_peer.py ROWS PATH. Cell for cell the same values as xlsx_writer_bench.cpp.
"""
import sys

import xlsxwriter


def main():
    rows = int(sys.argv[1])
    book = xlsxwriter.Workbook(sys.argv[2], {"constant_memory": True})
    sheet = book.add_worksheet("数据")
    for i in range(rows):
        r = i + 1
        sheet.write_number(r - 1, 0, i)
        sheet.write_number(r - 1, 1, float("%d.%02d" % (i % 100000, i % 100)))
        sheet.write_string(r - 1, 2, "客户%d" % (i % 1000))
        sheet.write_string(r - 1, 3, "item-%d" % i)
        sheet.write_string(r - 1, 4, "2024-%02d-%02d 08:30:00" % (i % 12 + 1, i % 28 + 1))
        sheet.write_string(r - 1, 5, "true" if i % 2 else "false")
        sheet.write_number(r - 1, 6, float("%d.%d" % (i // 7, i % 7)))
        sheet.write_formula(r - 1, 7, "A%d*2+B%d" % (r, r))
        sheet.write_string(r - 1, 8, "a somewhat longer text of row %d" % i)
        if i % 2:
            sheet.write_number(r - 1, 9, float("%d" % (i * 3)))
        sheet.write_number(r - 1, 10, float("-%d.5" % (i % 5000)))
        sheet.write_string(r - 1, 11, "R&D <%d>" % (i % 97))
        sheet.write_number(r - 1, 12, float("%de-5" % (i % 1000)))
        sheet.write_string(r - 1, 13, "北京市海淀区第%d号" % (i % 500))
        sheet.write_number(r - 1, 14, float("%d" % (i * 7919 % 1000003)))
    book.close()


main()
