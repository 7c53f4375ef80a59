#!/usr/bin/python3
# Writes the amplifying packages of the amplification benchmark into a folder: small files whose
# cells repeat long texts, or whose parts hold what no sheet needs.
#
#   bench/amplification/make_packages.py DIR [NAME...]
#
# Each part is streamed into the zip, so a part of gigabytes never sits in this process's memory.
import os
import random
import sys
import zipfile

MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
CHUNK = 1 << 22


def letters(c):
    s = ''
    c += 1
    while c:
        c, r = divmod(c - 1, 26)
        s = chr(65 + r) + s
    return s


def write_book(path, sheet_pieces, shared_pieces=None, sheet_name='目录', styles_pieces=None):
    """sheet_pieces, shared_pieces and styles_pieces yield the bytes of the parts, piece by piece."""
    types = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/'
             'content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.'
             'relationships+xml"/><Default Extension="xml" ContentType="application/xml"/></Types>')
    rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/'
            '2006/relationships"><Relationship Id="rId1" Type="' + REL + '/officeDocument" Target="xl/workbook.xml"/>'
            '</Relationships>')
    wb = ('<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="' + MAIN + '" xmlns:r="' + REL + '"><sheets>'
          '<sheet name="' + sheet_name + '" sheetId="1" r:id="rId1"/></sheets></workbook>')
    wb_rels = ('<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/'
               'package/2006/relationships"><Relationship Id="rId1" Type="' + REL + '/worksheet" Target="worksheets/'
               'sheet1.xml"/>' + ('<Relationship Id="rIdS" Type="' + REL + '/sharedStrings" Target="sharedStrings.xml"/>'
                                  if shared_pieces is not None else '') +
               ('<Relationship Id="rIdT" Type="' + REL + '/styles" Target="styles.xml"/>'
                if styles_pieces is not None else '') + '</Relationships>')
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, allowZip64=True) as z:
        z.writestr('[Content_Types].xml', types)
        z.writestr('_rels/.rels', rels)
        z.writestr('xl/workbook.xml', wb)
        z.writestr('xl/_rels/workbook.xml.rels', wb_rels)
        for name, pieces in (('xl/worksheets/sheet1.xml', sheet_pieces), ('xl/sharedStrings.xml', shared_pieces),
                             ('xl/styles.xml', styles_pieces)):
            if pieces is None:
                continue
            with z.open(name, 'w', force_zip64=True) as part:
                buf = []
                size = 0
                for piece in pieces:
                    b = piece.encode('utf-8') if isinstance(piece, str) else piece
                    buf.append(b)
                    size += len(b)
                    if size >= CHUNK:
                        part.write(b''.join(buf))
                        buf, size = [], 0
                part.write(b''.join(buf))


def sheet(rows):
    yield '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="' + MAIN + '"><sheetData>'
    yield from rows
    yield '</sheetData></worksheet>'


def sst(items):
    yield '<?xml version="1.0" encoding="UTF-8"?><sst xmlns="' + MAIN + '">'
    yield from items
    yield '</sst>'


def shared_rows(rows, cols, pick):
    for r in range(rows):
        cells = ''.join('<c r="%s%d" t="s"><v>%d</v></c>' % (letters(c), r + 1, pick(r, c)) for c in range(cols))
        yield '<row r="%d">%s</row>' % (r + 1, cells)


def cjk_text(rng, n):
    return ''.join(chr(0x4E00 + rng.randrange(0x5000)) for _ in range(n))


def catalogue(path):
    # 100,000 rows × 10 columns, each cell one of 100 shared texts of 1,000 characters.
    rng = random.Random(7)
    texts = [cjk_text(rng, 1000) for _ in range(100)]
    write_book(path, sheet(shared_rows(100000, 10, lambda r, c: (r * 7 + c * 13) % 100)),
               sst('<si><t>%s</t></si>' % t for t in texts))


def one_long(path):
    # One shared text of 32,767 characters in 1,000,000 rows (rows and cells without references).
    write_book(path, sheet(['<row><c t="s"><v>0</v></c></row>'] * 1000000),
               sst(['<si><t>' + 'x' * 32767 + '</t></si>']))


def many_cells(path):
    # The loading limit, 15,000,000 cells (1,000,000 rows × 15 columns), all one 32,767-character text.
    def rows():
        row = '<c t="s"><v>0</v></c>' * 15
        for r in range(1000000):
            yield '<row r="%d">%s</row>' % (r + 1, row)
    write_book(path, sheet(rows()), sst(['<si><t>' + '字' * 32767 + '</t></si>']))


def many_short(path):
    # For comparison: the same 15,000,000 cells, all the one-character text "a".
    def rows():
        row = '<c t="s"><v>0</v></c>' * 15
        for r in range(1000000):
            yield '<row r="%d">%s</row>' % (r + 1, row)
    write_book(path, sheet(rows()), sst(['<si><t>a</t></si>']))


def unused_strings(path):
    # 117,000,000 shared strings, of which the sheet uses the first two.
    def items():
        one = '<si><t>a</t></si>' * 100000
        for _ in range(1170):
            yield one
    write_book(path, sheet(['<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>']),
               sst(items()))


def last_string_used(path):
    # The same 117,000,000 shared strings, of which the sheet uses the first and the last: every one
    # of them is passed over (not kept) on the way to the last.
    def items():
        one = '<si><t>a</t></si>' * 100000
        for _ in range(1170):
            yield one
    write_book(path, sheet(['<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>116999999</v></c></row>']),
               sst(items()))


def huge_string(path):
    # One shared string of 1.5 GiB, used by A1.
    def items():
        yield '<si><t>'
        block = b'a' * (1 << 24)
        for _ in range(96):
            yield block
        yield '</t></si>'
    write_book(path, sheet(['<row r="1"><c r="A1" t="s"><v>0</v></c></row>']), sst(items()))


def blank_sheet_data(path):
    # 3 GiB of blank space inside sheetData, and no row.
    def rows():
        block = b' ' * (1 << 24)
        for _ in range(192):
            yield block
    write_book(path, sheet(rows()))


def inline_long(path):
    # 100,000 inline cells of 32,767 characters.
    def rows():
        text = 'y' * 32767
        for r in range(100000):
            yield '<row r="%d"><c r="A%d" t="inlineStr"><is><t>%s</t></is></c></row>' % (r + 1, r + 1, text)
    write_book(path, sheet(rows()))


def distinct_over(path):
    # More distinct text than a page can hold, from a small package: 17,000 different shared texts of
    # 32,767 characters (557 MB), each in a row of its own.
    texts = ('<si><t>%s%07d</t></si>' % ('a' * 32760, i) for i in range(17000))
    write_book(path, sheet('<row><c t="s"><v>%d</v></c></row>' % r for r in range(17000)), sst(texts))


def distinct(count):
    # `count` different shared texts of 32,767 characters, each in a row of its own: 30,000 of them
    # are 983 MB of text, 60,000 are 1.97 GB, four times what one table may hand to the page.
    def make(path):
        texts = ('<si><t>%s%07d</t></si>' % ('a' * 32760, i) for i in range(count))
        write_book(path, sheet('<row><c t="s"><v>%d</v></c></row>' % r for r in range(count)), sst(texts))
    return make


def styled_sheet():
    # 1,000 rows of a number in the first four cell styles (the second one a date format).
    return sheet('<row r="%d"><c r="A%d" s="%d"><v>%d</v></c></row>' % (r + 1, r + 1, r % 4, 45000 + r)
                 for r in range(1000))


def styles(fonts, xfs):
    yield ('<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="' + MAIN + '"><numFmts count="2">'
           '<numFmt numFmtId="164" formatCode="yyyy/mm/dd"/><numFmt numFmtId="165" formatCode="0.000"/></numFmts>')
    yield '<fonts count="%d">' % fonts
    font = '<font><sz val="11"/><color theme="1"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font>'
    for i in range(0, fonts, 10000):
        yield font * min(10000, fonts - i)
    yield ('</fonts><fills count="1"><fill><patternFill patternType="none"/></fill></fills><borders count="1">'
           '<border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1">'
           '<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>')
    yield '<cellXfs count="%d">' % xfs
    formats = (0, 164, 165, 14, 2, 10)
    for i in range(0, xfs, 6000):
        yield ''.join('<xf numFmtId="%d" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
                      % formats[k % 6] for k in range(min(6000, xfs - i)))
    yield '</cellXfs></styleSheet>'


def many_formats(path):
    # A styles part of 3,000,000 cell formats (250 MB inflated), of which the sheet uses four.
    write_book(path, styled_sheet(), styles_pieces=styles(1, 3000000))


def last_format_used(path):
    # The same 3,000,000 cell formats, and a sheet that uses the last of them.
    rows = ['<row r="1"><c r="A1" s="2999999"><v>45000</v></c></row>']
    write_book(path, sheet(rows), styles_pieces=styles(1, 3000000))


def many_fonts(path):
    # A styles part of 2,500,000 fonts (250 MB inflated) in front of four cell formats.
    write_book(path, styled_sheet(), styles_pieces=styles(2500000, 4))


CASES = {
    'catalogue': catalogue,
    'one_long': one_long,
    'many_cells': many_cells,
    'many_short': many_short,
    'unused_strings': unused_strings,
    'last_string_used': last_string_used,
    'huge_string': huge_string,
    'blank_sheet_data': blank_sheet_data,
    'inline_long': inline_long,
    'distinct_over': distinct_over,
    'distinct_30k': distinct(30000),
    'distinct_60k': distinct(60000),
    'many_formats': many_formats,
    'last_format_used': last_format_used,
    'many_fonts': many_fonts,
}


def main():
    out = sys.argv[1]
    names = sys.argv[2:] or list(CASES)
    os.makedirs(out, exist_ok=True)
    for name in names:
        path = os.path.join(out, name + '.xlsx')
        if not os.path.exists(path):
            CASES[name](path)
        print('%-18s %10d bytes' % (name, os.path.getsize(path)))


if __name__ == '__main__':
    main()
