#!/usr/bin/python3
# Time and memory of the answers to hostile inputs, driven through command_runner (the real
# dispatcher, state and pool). Each runner given is measured the same way, so a runner built from an
# older commit gives the figures before a change.
#
#   bench/hostile/hostile_bench.py RUNNER [RUNNER...] [--only NAME,...]
#
# Cases (NAME):
#  special  a workbook path that is a FIFO, a table path linked to /dev/zero, and a loaded source
#           swapped for a FIFO before run_compare and get_meta: time to each answer (5 s at most).
#  pool     a reload of two 100,000-row books holding the workspace lock, and 5,000 reload_sources
#           calls (of no side) queued behind it, with the address space limited to 3 GB: time to the last answer,
#           the most threads and the peak memory, or how the process ended.
#  insert   10,000 rows inserted into a sheet of 1,500 columns (15,001,500 cells): time and memory.
#  shared   one shared string of 1,000,000 characters used by 3,000 cells: load and one page; then
#           one of 32,767 characters used by 3,000 cells: the page's memory against its answer.
#  textsave a 10 MB text saved back through a symbolic link, and over a read-only file: time (best
#           of three) and what became of the link and of the read-only file.
# Memory: the process's peak resident size (VmHWM, reset before each call) minus its size before it.
# The insert and shared cases also run with the address space limited to 4 GB, so a build that would grow
# without bound fails there instead of taking the shared machine's memory.
import hashlib
import json
import os
import resource
import select
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'amplification'))
import make_packages as packages  # noqa: E402  (the package writer)

TIMEOUT = 5.0
letters = packages.letters


def q(s):
    return json.dumps(s, ensure_ascii=False)


def write_book(path, rows_xml, shared=None):
    """A workbook of one sheet "Sheet1" holding these rows, and one shared string when given."""
    items = None if shared is None else ['<si><t>' + shared + '</t></si>']
    packages.write_book(path, packages.sheet([rows_xml]), None if items is None else packages.sst(items), 'Sheet1')


def small_book(path, name):
    write_book(path, '<row r="1"><c r="A1" t="inlineStr"><is><t>编号</t></is></c><c r="B1" t="inlineStr"><is><t>名称'
                     '</t></is></c></row><row r="2"><c r="A2"><v>1</v></c><c r="B2" t="inlineStr"><is><t>' + name +
                     '</t></is></c></row>')


class Runner:
    def __init__(self, path, address_space=None):
        def limit():
            if address_space:
                resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  preexec_fn=limit)
        self.buf = b''
        self.lines = 0

    def status(self, key):
        with open('/proc/%d/status' % self.p.pid) as f:
            for line in f:
                if line.startswith(key + ':'):
                    return int(line.split()[1])
        return 0

    def reset_peak(self):
        with open('/proc/%d/clear_refs' % self.p.pid, 'w') as f:
            f.write('5')

    def send(self, name, args='', wait=False):
        self.lines += 1
        self.p.stdin.write(((('&' if not wait else '') + name + '\t' + args + '\n')).encode())
        self.p.stdin.flush()

    def answer(self, timeout):
        deadline = time.perf_counter() + timeout
        while b'\n' not in self.buf:
            left = deadline - time.perf_counter()
            if left <= 0 or not select.select([self.p.stdout], [], [], left)[0]:
                return None
            chunk = os.read(self.p.stdout.fileno(), 1 << 20)
            if not chunk:
                return None
            self.buf += chunk
        line, self.buf = self.buf.split(b'\n', 1)
        return line.decode()

    def call(self, name, args='', timeout=TIMEOUT):
        """(seconds or None when no answer came in time, answer, MB of peak memory above the start)"""
        rss = self.status('VmRSS')
        self.reset_peak()
        t0 = time.perf_counter()
        self.send(name, args, wait=True)
        a = self.answer(timeout)
        t = time.perf_counter() - t0
        if a is None:
            return None, 'no answer within %.0f s' % timeout, (self.status('VmHWM') - rss) / 1024, timeout
        return t, a, (self.status('VmHWM') - rss) / 1024, timeout

    def close(self):
        if self.p.poll() is None:
            self.p.kill()
        self.p.wait()


def show(label, result):
    t, a, mb, timeout = result
    when = 'no answer after %.0f s' % timeout if t is None else '%.3f s' % t
    print('    %-44s %s, %+.0f MB -> %s' % (label, when, mb, a[:110]))


def case_special(runner, d):
    fifo = os.path.join(d, 'pipe.xlsx')
    os.mkfifo(fifo)
    zero = os.path.join(d, 'zero.xlsx')
    os.symlink('/dev/zero', zero)
    r = Runner(runner)
    show('load_book of a FIFO', r.call('load_book', '{"side":"left","path":%s}' % q(fifo)))
    r.close()
    r = Runner(runner)
    show('read_table of a link to /dev/zero', r.call('read_table', '{"path":%s,"header":1}' % q(zero)))
    r.close()
    left, right = os.path.join(d, 'l.xlsx'), os.path.join(d, 'r.xlsx')
    small_book(left, 'apple')
    small_book(right, 'pear')
    r = Runner(runner)
    r.call('load_book', '{"side":"left","path":%s}' % q(left))
    r.call('load_book', '{"side":"right","path":%s}' % q(right))
    swap = os.path.join(d, 'swap')
    os.mkfifo(swap)
    os.rename(swap, right)
    rules = ('{"rules":{"mode":"position","headerLeft":1,"headerRight":1,"startLeft":2,"startRight":2,"endLeft":null,'
             '"endRight":null,"mappings":[],"columnLeft":0,"columnRight":0,"trim":true,"ignoreCase":false,'
             '"emptyEqual":true,"ignoreEmpty":true,"tolerance":"0","formula":false}}')
    show('run_compare, right side swapped for a FIFO', r.call('run_compare', rules))
    show('then get_meta', r.call('get_meta', '{"side":"left","header":1}'))
    r.close()


def case_pool(runner, d):
    # Two books reloaded under the workspace lock; every call queued behind them waits on it.
    rows = ''.join('<row r="%d">' % r + ''.join('<c r="%s%d"><v>%d</v></c>' % (letters(c), r, r * 7 + c) for c in range(5)) +
                   '</row>' for r in range(1, 100001))
    left, right = os.path.join(d, 'l.xlsx'), os.path.join(d, 'r.xlsx')
    write_book(left, rows)
    write_book(right, rows.replace('<v>7', '<v>8'))
    r = Runner(runner, 3 << 30)
    r.call('load_book', '{"side":"left","path":%s}' % q(left), 60)
    r.call('load_book', '{"side":"right","path":%s}' % q(right), 60)
    calls = 5000
    t0 = time.perf_counter()
    r.send('reload_sources', '{"sides":["left","right"]}')
    for _ in range(calls):
        r.send('reload_sources', '{"sides":[]}')
    got, threads, ok = 0, 0, 0
    deadline = t0 + 120
    ended = False
    while got < calls + 1 and time.perf_counter() < deadline:
        try:
            threads = max(threads, r.status('Threads'))
        except OSError:
            pass
        a = r.answer(0.005)
        if a is None and r.p.poll() is not None:
            ended = True
            break
        while a is not None:
            got += 1
            ok += '"ok"' in a
            a = r.answer(0)
    t = time.perf_counter() - t0
    if ended:
        print('    a reload of both and %d queued calls waiting on it, 3 GB of address space: the process ENDED '
              '(status %d) after %d answers, %.2f s; at least %d threads' % (calls, r.p.returncode, got, t, threads))
    else:
        print('    a reload of both and %d queued calls waiting on it, 3 GB of address space: %d answered (%d ok) '
              'in %.2f s; at most %d threads; peak %.0f MB' % (calls, got, ok, t, threads, r.status('VmHWM') / 1024))
    r.close()


def case_insert(runner, d):
    book = os.path.join(d, 'wide.xlsx')
    write_book(book, '<row r="1">' + ''.join('<c r="%s1"><v>%d</v></c>' % (letters(c), c) for c in range(1500)) + '</row>')
    r = Runner(runner, 4 << 30)
    r.call('load_book', '{"side":"left","path":%s}' % q(book), 30)
    args = ('{"side":"left","request":{"action":"insertRows","row":1,"col":0,"count":10000,"values":[],"version":0}}')
    show('10,000 rows into 1 x 1,500 (15,001,500 cells)', r.call('edit', args, 60))
    show('then get_meta', r.call('get_meta', '{"side":"left","header":1}'))
    r.close()


def case_shared(runner, d):
    cells = ''.join('<row r="%d"><c r="A%d" t="s"><v>0</v></c></row>' % (i, i) for i in range(1, 3001))
    page = ('{"side":"left","start":0,"count":200,"columnStart":0,"columnCount":80,"aligned":false,'
            '"filter":"all","search":""}')
    for label, length in (('1,000,000', 1000000), ('32,767', 32767)):
        book = os.path.join(d, 'shared%d.xlsx' % length)
        write_book(book, cells, 'x' * length)
        print('    one shared string of %s characters in 3,000 cells (%d KB file):' % (label, os.path.getsize(book) // 1024))
        r = Runner(runner, 4 << 30)
        show('load_book', r.call('load_book', '{"side":"left","path":%s}' % q(book), 60))
        t, a, mb, timeout = r.call('page', page, 60)
        size = len(a.encode()) / 1e6 if t is not None else 0
        show('page of 200 rows (answer %.1f MB)' % size, (t, a, mb, timeout))
        r.close()


def case_textsave(runner, d):
    body = ''.join('第%07d行 some text to fill the line\n' % i for i in range(240000))
    data = body.encode()
    fp = hashlib.sha256(data).hexdigest()
    new_text = body.replace('some', 'more', 1)

    def save(label):
        # Best of three, each on fresh files.
        runs = []
        for k in range(3):
            target = prepare(k)
            args = '{"path":%s,"text":%s,"encoding":"UTF-8","bom":false,"fingerprint":"%s"}' % (q(target), q(new_text), fp)
            r = Runner(runner)
            runs.append(r.call('text_write', args, 30))
            r.close()
        show(label, min(runs, key=lambda x: x[0] if x[0] is not None else 1e9))

    def through_link(k):
        store = os.path.join(d, 'store%d' % k)
        os.mkdir(store)
        with open(os.path.join(store, 'notes.txt'), 'wb') as f:
            f.write(data)
        os.symlink(os.path.join(store, 'notes.txt'), os.path.join(d, 'notes%d.txt' % k))
        return os.path.join(d, 'notes%d.txt' % k)

    def read_only(k):
        ro = os.path.join(d, 'readonly%d.txt' % k)
        with open(ro, 'wb') as f:
            f.write(data)
        os.chmod(ro, 0o444)
        return ro

    prepare = through_link
    save('%.1f MB saved back through a link' % (len(data) / 1e6))
    link = os.path.join(d, 'notes0.txt')
    with open(os.path.join(d, 'store0', 'notes.txt'), 'rb') as f:
        target_new = f.read() == new_text.encode()
    print('    %-44s link %s, the file it points to %s' % ('', 'kept' if os.path.islink(link) else
                                                         'replaced by a regular file',
                                                         'written' if target_new else 'unchanged'))
    prepare = read_only
    save('the same saved over a file of mode 0444')
    with open(os.path.join(d, 'readonly0.txt'), 'rb') as f:
        print('    %-44s the read-only file %s' % ('', 'unchanged' if f.read() == data else 'replaced'))


CASES = {'special': case_special, 'pool': case_pool, 'insert': case_insert, 'shared': case_shared,
         'textsave': case_textsave}


def main():
    argv = sys.argv[1:]
    only = list(CASES)
    if '--only' in argv:
        i = argv.index('--only')
        only = argv[i + 1].split(',')
        del argv[i:i + 2]
    with open('/proc/loadavg') as f:
        print('load average: ' + f.read().strip())
    for runner in argv:
        print(runner)
        for name in only:
            print('  ' + name)
            with tempfile.TemporaryDirectory() as d:
                CASES[name](runner, d)


if __name__ == '__main__':
    main()
