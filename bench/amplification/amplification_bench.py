#!/usr/bin/python3
# Time and memory of the amplifying packages (make_packages.py): each read as a table the way the page
# gets it (read_table and the host's packing) and loaded as a side (load_book's load), one process
# per read, under a 6 GB address-space limit. Given command runners (an older build first), also the
# time and peak memory of read_table and load_book through each runner, whose plain JSON output is
# counted, not kept; and how soon load_book answers a cancel.
#
#   bench/amplification/amplification_bench.py DIR BENCH [RUNNER...]
#
# BENCH is build/bin/amplification_bench; the packages are made in DIR when missing.
import json
import os
import resource
import signal
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
LIMIT = 6 << 30
TIMEOUT = 90


def limited():
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT))


def run(argv, stdin_text=None, first_only=False):
    """Runs a process to its end (or to its first output): seconds, peak resident MB, the first 300
    bytes and size of its output, how it ended and its last line of errors."""
    start = time.monotonic()
    p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         preexec_fn=limited)
    timer = threading.Timer(TIMEOUT, os.kill, (p.pid, signal.SIGKILL))  # also when it writes nothing
    timer.start()
    # Input as one text, or as (seconds to wait, text) steps.
    for pause, text in ([(0, stdin_text)] if isinstance(stdin_text, str) else stdin_text or []):
        time.sleep(pause)
        p.stdin.write(text.encode())
        p.stdin.flush()
    p.stdin.close()
    head, size = b'', 0
    while True:
        chunk = p.stdout.read(1 << 20)
        if not chunk:
            break
        if len(head) < 300:
            head += chunk[:300 - len(head)]
        size += len(chunk)
        if first_only:
            seconds = time.monotonic() - start
            os.kill(p.pid, signal.SIGKILL)  # (not p.kill(), which would reap it first)
            break
    _, status, usage = os.wait4(p.pid, 0)
    timer.cancel()
    if not (first_only and size):
        seconds = time.monotonic() - start
    err = p.stderr.read().decode(errors='replace').strip().splitlines()
    end = 'exit %d' % (status >> 8) if os.WIFEXITED(status) else 'signal %d' % os.WTERMSIG(status)
    if not size and seconds >= TIMEOUT:
        end = 'no answer in %d s' % TIMEOUT
    return seconds, usage.ru_maxrss / 1024, head.decode(errors='replace'), size, end, err[-1] if err else ''


def main():
    folder, bench, runners = sys.argv[1], sys.argv[2], sys.argv[3:]
    subprocess.run(['/usr/bin/python3', os.path.join(HERE, 'make_packages.py'), folder], check=True)
    names = ['catalogue', 'one_long', 'many_cells', 'many_short', 'inline_long', 'unused_strings', 'last_string_used',
             'huge_string', 'blank_sheet_data', 'distinct_over', 'distinct_30k', 'distinct_60k', 'many_formats',
             'last_format_used', 'many_fonts']
    print('load average:', ' '.join('%.2f' % x for x in os.getloadavg()))
    print('\n## read as the page gets it (amplification_bench)\n')
    print('| package | size | read_table + packing | load_book\'s load |')
    print('|---|---|---|---|')
    for name in names:
        path = os.path.join(folder, name + '.xlsx')
        cells = []
        for mode in ('read_table', 'load_book'):
            seconds, peak, head, _, end, err = run([bench, mode, path])
            try:
                r = json.loads(head)
                what = r['outcome'] if r['outcome'] != 'packed' else 'packed %.1f MB' % (r['packedBytes'] / 1e6)
                cells.append('%.2f s, %.0f MB: %s' % (r['seconds'], peak, what))
            except ValueError:
                cells.append('%.2f s, %.0f MB: %s %s' % (seconds, peak, end, err[:120]))
        print('| %s | %.1f MB | %s | %s |' % (name, os.path.getsize(path) / 1e6, cells[0], cells[1]))
    for runner in runners:
        print('\n## through %s\n' % runner)
        print('| package | read_table (to its answer) | load_book |')
        print('|---|---|---|')
        for name in names:
            path = os.path.join(folder, name + '.xlsx')
            cells = []
            for line in ('read_table\t{"path":%s,"header":1}\n' % json.dumps(path),
                         'load_book\t{"side":"left","path":%s}\n' % json.dumps(path)):
                seconds, peak, head, size, end, err = run([runner], line, first_only=True)
                if '"err"' in head[:20]:
                    answer = head.split('"err":', 1)[1].rstrip('}\n')[:140]
                elif size:
                    answer = 'answered'
                else:
                    answer = '%s %s' % (end, err[:120])
                cells.append('%.2f s, %.0f MB: %s' % (seconds, peak, answer))
            print('| %s | %s | %s |' % (name, cells[0], cells[1]))
        # A cancel sent 0.3 s into a long load.
        for name in ('many_cells', 'inline_long', 'unused_strings', 'blank_sheet_data'):
            path = os.path.join(folder, name + '.xlsx')
            seconds, _, head, _, _, _ = run([runner], [(0, '&load_book\t{"side":"left","path":%s}\n' % json.dumps(path)),
                                                       (0.3, 'cancel\t{}\n')])
            first = [x for x in head.split('\n') if x.startswith('{"id":1,')]
            print('\nload_book of %s, cancelled after 0.3 s: %.2f s to the end, %s' %
                  (name, seconds, first[0][:80] if first else 'no answer'))


if __name__ == '__main__':
    main()
