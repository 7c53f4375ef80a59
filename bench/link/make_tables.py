"""Writes the benchmark's base and source workbooks (the same data as data.mjs) with xlsxwriter."""
import sys

import xlsxwriter


def write(path, sheet, headers, rows):
    wb = xlsxwriter.Workbook(path, {"constant_memory": True})
    ws = wb.add_worksheet(sheet)
    ws.write_row(0, 0, headers)
    for r, row in enumerate(rows, start=1):
        ws.write_string(r, 0, row[0])
        ws.write_string(r, 1, row[1])
        ws.write_number(r, 2, row[2])
        if len(row) > 3:
            ws.write_string(r, 3, row[3])
    wb.close()


n = int(sys.argv[1])
write(sys.argv[2], "Sheet1", ["编号", "姓名", "金额"], ((f"K{i:08d}", f"员工{i}", i + 0.25) for i in range(n)))
rows = [-1 if j % 10 == 9 else (j * 7919) % n for j in range(n)]
write(sys.argv[3], "Sheet1", ["编号", "部门", "级别", "姓名"],
      ((f"X{j:08d}" if r < 0 else f"K{r:08d}", f"部门{j % 50}", j % 7, f"员工{j if r < 0 else r}") for j, r in enumerate(rows)))
