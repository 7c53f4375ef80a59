#!/usr/bin/python3
# Time and peak memory of an `edit` whose block is far beyond the working copy (N × N cells pasted
# into the demo's left sheet), refused with "粘贴超出当前数据区域，请先插入足够行列". Each runner given
# is measured the same way, so a runner built from an older commit gives the figure before a change.
#
#   bench/hostile/edit_refusal_bench.py RUNNER [RUNNER...] [--cells N]    (N: 2000 by default)
#
# Per runner, best of three runs of each input (both start with `load_demo`):
#  - "line only": the same argument line sent to an unknown command (read, split, refused unparsed);
#  - "edit": the line as an `edit` of the left side at A1.
# The edit's own cost is the difference: its time (and processor time, steadier on a busy machine),
# and its peak resident memory above the line's.
import os
import subprocess
import sys
import tempfile
import time


def edit_args(n):
    cell = '{"value":"v","kind":"text","formula":null}'
    row = '[' + ','.join([cell] * n) + ']'
    values = '[' + ','.join([row] * n) + ']'
    return ('{"side":"left","request":{"action":"cells","row":0,"col":0,"count":0,"values":' + values +
            ',"version":0}}')


def run_once(runner, path):
    with open(path, 'rb') as f:
        t0 = time.perf_counter()
        p = subprocess.Popen([runner], stdin=f, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        out = p.stdout.read()
        _, status, usage = os.wait4(p.pid, 0)
        t = time.perf_counter() - t0
    if status != 0:
        sys.exit('%s failed with status %d' % (runner, status))
    return t, usage.ru_maxrss * 1024, out.decode().strip().splitlines(), usage.ru_utime + usage.ru_stime


def best(runner, path):
    runs = [run_once(runner, path) for _ in range(3)]
    return min(r[0] for r in runs), min(r[1] for r in runs), runs[0][2], min(r[3] for r in runs)


def main():
    argv = sys.argv[1:]
    n = 2000
    if '--cells' in argv:
        i = argv.index('--cells')
        n = int(argv[i + 1])
        del argv[i:i + 2]
    args = edit_args(n)
    with open('/proc/loadavg') as f:
        print('load average: ' + f.read().strip())
    print('block: %d x %d cells, argument line %.1f MB' % (n, n, len(args) / 1e6))
    with tempfile.TemporaryDirectory() as d:
        line = os.path.join(d, 'line')
        with open(line, 'w') as f:
            f.write('load_demo\t\nbench_unknown_command\t' + args + '\n')
        edit = os.path.join(d, 'edit')
        with open(edit, 'w') as f:
            f.write('load_demo\t\nedit\t' + args + '\n')
        for runner in argv:
            t_line, m_line, _, c_line = best(runner, line)
            t_edit, m_edit, out, c_edit = best(runner, edit)
            print('%s' % runner)
            print('  answer: %s' % out[-1][:120])
            print('  line only: %.2f s (%.2f s of processor time), peak %.0f MB' % (t_line, c_line, m_line / 1e6))
            print('  edit:      %.2f s (%.2f s of processor time), peak %.0f MB' % (t_edit, c_edit, m_edit / 1e6))
            print('  the edit itself: %.2f s (%.2f s of processor time), %.0f MB above the line'
                  % (t_edit - t_line, c_edit - c_line, (m_edit - m_line) / 1e6))


if __name__ == '__main__':
    main()
