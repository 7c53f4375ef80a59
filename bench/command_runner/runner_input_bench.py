#!/usr/bin/python3
# How fast one long argument line reaches the dispatcher through command_runner, against Python's own
# json.loads of the same argument text (run with Debian's interpreter: /usr/bin/python3). Each figure is
# the best of several runs.
#
#   bench/command_runner/runner_input_bench.py BUILD/bin/command_runner [ROWS]
#
# The line is a linked-copy request of ROWS appended rows (500,000 by default, about 57 MB). Figures:
#  - "unknown command": the line is read and split, the name looked up and refused; the time of the
#    runner's input path alone (minus the runner's start-up, measured on an empty input);
#  - "export_linked_copy": the same line parsed into the request by the dispatcher, then refused at
#    its first check (the target is not .xlsx), so nothing is read or written.
import json
import os
import subprocess
import sys
import tempfile
import time


def request_line(rows):
    cells = ','.join('[{"value":"来源%d","kind":"text","formula":null},'
                     '{"value":"%d.25","kind":"number","formula":null}]' % (r % 977, r * 3)
                     for r in range(2, rows + 2))
    return ('{"path":"/nonexistent/copy.txt","request":{"source":"/nonexistent/base.xlsx","sheet":"Data",'
            '"header":1,"columns":["匹配结果","金额合计"],"rows":[' + cells + '],'
            '"sources":[{"path":"/nonexistent/base.xlsx","fingerprint":""}]},"sheets":[]}')


def run(runner, path):
    best = None
    out = b''
    for _ in range(5):
        with open(path, 'rb') as f:
            t0 = time.perf_counter()
            out = subprocess.run([runner], stdin=f, stdout=subprocess.PIPE, check=True).stdout
            t = time.perf_counter() - t0
        best = t if best is None else min(best, t)
    return best, out.decode()


def main():
    runner = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 500000
    args = request_line(rows)
    with tempfile.TemporaryDirectory() as d:
        empty = os.path.join(d, 'empty')
        open(empty, 'wb').close()
        unknown = os.path.join(d, 'unknown')
        with open(unknown, 'wb') as f:
            f.write(('bench_unknown_command\t' + args + '\n').encode())
        export = os.path.join(d, 'export')
        with open(export, 'wb') as f:
            f.write(('export_linked_copy\t' + args + '\n').encode())
        size = os.path.getsize(unknown)
        start, _ = run(runner, empty)
        t_unknown, out_unknown = run(runner, unknown)
        t_export, out_export = run(runner, export)
    t_json = None
    for _ in range(3):
        t0 = time.perf_counter()
        json.loads(args)
        t = time.perf_counter() - t0
        t_json = t if t_json is None else min(t_json, t)
    print('argument line: %d rows, %.1f MB' % (rows, size / 1e6))
    print('runner start-up and exit (empty input): %.3f s' % start)
    print('unknown command (read, split, refused): %.3f s, %.3f s without start-up -> %s'
          % (t_unknown, t_unknown - start, out_unknown.strip()[:80]))
    print('export_linked_copy (read and parsed, refused at its first check): %.3f s -> %s'
          % (t_export, out_export.strip()[:80]))
    print('peer: %s json.loads of the argument text: %.3f s' % (sys.executable, t_json))
    print('runner input path vs json.loads: %.1fx faster' % (t_json / max(t_unknown - start, 1e-6)))


if __name__ == '__main__':
    main()
