#!/usr/bin/env bash
# The command runner's line protocol: ids are input line numbers, '&' lines do not wait, every answer is
# printed before exit.
set -euo pipefail
runner="$1"
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$(printf 'Page\t{}\nread_table\t{}\ncancel\t\n' | "$runner")
expected='{"id":1,"err":"Command Page not found"}
{"id":2,"err":"invalid args `path` for command `read_table`: command read_table missing required key path"}
{"id":3,"ok":null}'
[ "$out" = "$expected" ] || fail "unexpected answers: $out"

# Detached lines: every answer still arrives, each with its own line number.
out=$(printf '&cancel\t\n&word_cancel\t{}\nnope\t\n' | "$runner" | sort)
expected='{"id":1,"ok":null}
{"id":2,"ok":null}
{"id":3,"err":"Command nope not found"}'
[ "$out" = "$expected" ] || fail "unexpected detached answers: $out"

# A line of several megabytes (longer than the runner's read block) arrives whole, with the line after
# it, and with its CR LF ending taken off: the request is parsed to its end, so only the missing key
# is reported.
pad=$(head -c 3500000 /dev/zero | tr '\0' x)
out=$(printf 'read_table\t{"pad":"%s","sheet":null}\r\ncancel\t\nnope\t{}' "$pad" | "$runner")
expected='{"id":1,"err":"invalid args `path` for command `read_table`: command read_table missing required key path"}
{"id":2,"ok":null}
{"id":3,"err":"Command nope not found"}'
[ "$out" = "$expected" ] || fail "unexpected answers after a long line: ${out:0:300}"

# Bad usage is refused with a usage line.
if "$runner" --bogus </dev/null 2>/dev/null; then fail "bad option accepted"; fi
echo "command runner contract ok"
