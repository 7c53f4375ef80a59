#!/usr/bin/python3
# Time and memory of small files whose content multiplies in what a command builds, driven through
# command_runner (the real dispatcher, state and pool). Each runner given is measured the same way, so
# a runner built from an older commit gives the figures before a change.
#
#   bench/hostile/amplify_bench.py RUNNER [RUNNER...] [--only NAME,...]
#
# Cases (NAME):
#  page   a workbook of 1,250 rows x 80 columns of inline cells of 32,767 characters (6.6 MB): load_book,
#         then a page of 200 rows x 80 columns, a page of the window the grid asks for (50 x 18), and
#         get_meta; with the address space limited to 6 GB, as a machine with less memory would.
#  word   a Word document of 3,000,000 empty paragraphs (18 MB of XML), and one paragraph of 3,000,000
#         empty runs: word_read; then the second read with word_cancel sent 1 s after it started.
# Memory: the process's peak resident size (VmHWM, reset before each call) minus its size before it.
import os
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hostile_bench  # noqa: E402
from hostile_bench import MAIN, letters, q, show, write_book  # noqa: E402


class Runner(hostile_bench.Runner):
    """Reads answers of tens of megabytes in linear time (the pipe gives them 64 KB at a time)."""

    def answer(self, timeout):
        import select
        deadline = time.perf_counter() + timeout
        pieces = [self.buf]
        while b'\n' not in pieces[-1]:
            left = deadline - time.perf_counter()
            if left <= 0 or not select.select([self.p.stdout], [], [], left)[0]:
                self.buf = b''.join(pieces)
                return None
            chunk = os.read(self.p.stdout.fileno(), 1 << 20)
            if not chunk:
                self.buf = b''.join(pieces)
                return None
            pieces.append(chunk)
        line, self.buf = b''.join(pieces).split(b'\n', 1)
        return line.decode()


def case_page(runner, d):
    path = os.path.join(d, 'long.xlsx')
    if not os.path.exists(path):
        # The parts of a one-sheet workbook, with 3.3 GB of sheet XML streamed in row by row.
        empty = path + '.empty'
        write_book(empty, '')
        text = b'x' * 32767
        with zipfile.ZipFile(empty) as src, zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
            for name in src.namelist():
                if name != 'xl/worksheets/sheet1.xml':
                    z.writestr(name, src.read(name))
            with z.open('xl/worksheets/sheet1.xml', 'w', force_zip64=True) as f:
                f.write(('<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s"><sheetData>' % MAIN).encode())
                for r in range(1, 1251):
                    f.write(b'<row r="%d">' % r)
                    for c in range(80):
                        f.write(b'<c r="%s%d" t="inlineStr"><is><t>' % (letters(c).encode(), r) + text + b'</t></is></c>')
                    f.write(b'</row>')
                f.write(b'</sheetData></worksheet>')
        os.remove(empty)
    print('  workbook %.1f MB' % (os.path.getsize(path) / 1e6))
    r = Runner(runner, 6 << 30)
    show('load_book', r.call('load_book', '{"side":"left","path":%s}' % q(path), 120))
    page = ('{"side":"left","start":0,"count":%d,"columnStart":0,"columnCount":%d,"aligned":false,'
            '"filter":"all","search":""}')
    for rows, cols in ((200, 80), (50, 18)):
        t0 = time.perf_counter()
        res = r.call('page', page % (rows, cols), 120)
        if res[0] is None and r.p.poll() is not None:
            print('    %-44s the process ended (exit status %d) after %.1f s' %
                  ('page %d x %d' % (rows, cols), r.p.wait(), time.perf_counter() - t0))
            r.close()
            return
        show('page %d x %d' % (rows, cols), res)
    show('then get_meta', r.call('get_meta', '{"side":"left","header":1}'))
    r.close()


def write_docx(path, body):
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml', '<Types/>')
        z.writestr('word/document.xml', '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/'
                   '2006/main"><w:body>' + body + '</w:body></w:document>')


def case_word(runner, d):
    paras, runs = os.path.join(d, 'paras.docx'), os.path.join(d, 'runs.docx')
    write_docx(paras, '<w:p/>' * 3000000)
    write_docx(runs, '<w:p>' + '<w:r/>' * 3000000 + '</w:p>')
    r = Runner(runner)
    show('word_read, 3,000,000 empty paragraphs', r.call('word_read', '{"path":%s}' % q(paras), 120))
    show('word_read, 3,000,000 empty runs', r.call('word_read', '{"path":%s}' % q(runs), 120))
    t0 = time.perf_counter()
    r.send('word_read', '{"path":%s}' % q(runs))
    time.sleep(1.0)
    t1 = time.perf_counter()
    r.send('word_cancel', '{}')
    got = [r.answer(60), r.answer(60)]
    t = time.perf_counter() - t1
    read = next((a for a in got if a and ('"id":%d' % (r.lines - 1)) in a), None)
    print('    %-44s %.3f s after the cancel (%.3f s after the read began) -> %s' %
          ('word_read of the runs, word_cancel after 1 s', t, time.perf_counter() - t0, (read or 'none')[:80]))
    r.close()


CASES = {'page': case_page, 'word': case_word}


def main():
    args = sys.argv[1:]
    only = None
    if '--only' in args:
        i = args.index('--only')
        only = args[i + 1].split(',')
        del args[i:i + 2]
    print('load average: %.2f %.2f %.2f' % os.getloadavg())
    with tempfile.TemporaryDirectory() as d:
        for name, case in CASES.items():
            if only and name not in only:
                continue
            for runner in args:
                print('%s, %s' % (name, runner))
                case(runner, d)


if __name__ == '__main__':
    main()
