// The text pairs of the difference benchmarks, each as two texts (with a final line break):
// deterministic, so every run compares the same texts.
import { benchTexts } from "./texts.mjs";

const MIB = 1024 * 1024;

function random(seed) {
  return () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
}

const text = (lines) => lines.join("\n") + "\n";

const NAMES = ["Zhang Wei", "Li Na", "Wang Fang", "Liu Yang", "Chen Jie", "Yang Min", "Zhao Lei", "Huang Li"];
const CITIES = ["Beijing", "Shanghai", "Shenzhen", "Hangzhou", "Chengdu", "Wuhan"];

/** A CSV row of about 32 bytes; `amount` is the field a changed row differs in. */
const row = (i, amount) => `${10000 + i},${NAMES[i % 8]},${CITIES[i % 6]},${amount.toFixed(2)}`;

/**
 * A CSV of 16,932 rows in which 69 stretches of 13,493 rows in all had their amount recomputed: the
 * changes are few, the changed lines many (about 540 KB a side).
 */
export function heavyCsv() {
  const next = random(4242);
  const rows = 16932;
  const blocks = 69;
  const changedRows = 13493;
  // Block lengths and the unchanged gaps before them (and after the last), in proportion to random weights.
  const split = (total, parts) => {
    const w = Array.from({ length: parts }, () => 0.5 + next());
    const sum = w.reduce((a, b) => a + b, 0);
    const out = w.map((x) => Math.max(1, Math.floor((x / sum) * total)));
    out[parts - 1] += total - out.reduce((a, b) => a + b, 0);
    return out;
  };
  const lengths = split(changedRows, blocks);
  const gaps = split(rows - changedRows, blocks + 1);
  const left = [];
  const right = [];
  let i = 0;
  const unchanged = (count) => {
    for (let k = 0; k < count; k++, i++) {
      const line = row(i, (i * 7919) % 100000 / 7);
      left.push(line);
      right.push(line);
    }
  };
  for (let b = 0; b < blocks; b++) {
    unchanged(gaps[b]);
    for (let k = 0; k < lengths[b]; k++, i++) {
      const amount = (i * 7919) % 100000 / 7;
      left.push(row(i, amount));
      right.push(row(i, amount * 1.03));
    }
  }
  unchanged(gaps[blocks]);
  return { name: "heavy-change CSV", left: text(left), right: text(right), changes: blocks };
}

/** A CSV of 2,500 rows whose every row changed (about 83 KB a side). */
export function everyRowCsv() {
  const left = [];
  const right = [];
  for (let i = 0; i < 2500; i++) {
    left.push(row(i, i * 1.5));
    right.push(row(i, i * 1.5 + 0.01));
  }
  return { name: "CSV, every row changed", left: text(left), right: text(right), changes: 1 };
}

/** The text benchmark's pair of `lines` lines (about 5 % of the lines changed). */
export function editedPair(lines) {
  const { left, right } = benchTexts(lines);
  return { name: `${lines.toLocaleString("en")} lines, 5 % changed`, left: text(left), right: text(right) };
}

/** Numbered lines cut to at most 10 MiB. */
function tenMiB(lines) {
  let size = 0;
  let n = 0;
  while (n < lines.length && size + lines[n].length + 1 <= 10 * MIB) size += lines[n++].length + 1;
  return lines.slice(0, n);
}

/** Two 10 MiB texts of the benchmark's kind, about 5 % of the lines changed. */
export function tenMiBEdited() {
  const { left, right } = benchTexts(146000);
  return { name: "10 MiB, 5 % changed", left: text(tenMiB(left)), right: text(tenMiB(right)) };
}

/** Two 10 MiB texts of which every line changed: nothing is shared. */
export function tenMiBEveryLine() {
  const lines = Array.from({ length: 520000 }, (_, i) => `${String(i).padStart(7, "0")},item ${i % 977},${(i * 31) % 1000}`);
  const right = tenMiB(lines.map((l) => `${l},v2`));
  return { name: "10 MiB, every line changed", left: text(lines.slice(0, right.length)), right: text(right) };
}

/** Two 10 MiB texts with the same unique rows, the right side sorted by another key. */
export function tenMiBReordered() {
  const left = tenMiB(Array.from({ length: 520000 }, (_, i) => `${String(i).padStart(7, "0")},key ${(i * 7919) % 520000},${i % 97}`));
  const right = [...left].sort((x, y) => Number(x.split(",")[1].slice(4)) - Number(y.split(",")[1].slice(4)));
  return { name: "10 MiB, rows re-sorted", left: text(left), right: text(right) };
}

/** Two unrelated 10 MiB texts of code, which share only blank lines, braces and a few common lines. */
export function tenMiBUnrelated() {
  const code = (seed, tag) => {
    const next = random(seed);
    const common = ["", "}", "    }", "  return result;", "{", "  }"];
    const lines = [];
    for (let i = 0; i < 400000; i++) {
      const r = next();
      lines.push(r < 0.3 ? common[Math.floor(next() * common.length)] : `  ${tag}_${i} = compute(${Math.floor(next() * 1e6)}, ${i % 13});`);
    }
    return tenMiB(lines);
  };
  return { name: "10 MiB, two unrelated texts", left: text(code(1, "left")), right: text(code(2, "right")) };
}

/**
 * Two 10 MiB texts of four distinct lines in random order (a column of flags, say): no exact method
 * finishes these within the time limit (the work grows with the product of the lengths), so the
 * difference is the rough one.
 */
export function tenMiBFewValues() {
  let state = 77;
  const next = () => (state = (Math.imul(state, 1664525) + 1013904223) >>> 0) / 4294967296;
  const values = ["flag=0", "flag=1", "flag=2", "flag=3"];
  const side = () => tenMiB(Array.from({ length: 1600000 }, () => values[Math.floor(next() * 4)]));
  return { name: "10 MiB, four distinct lines in random order", left: text(side()), right: text(side()) };
}

/** Every pair of the benchmark. */
export function pairs() {
  return [
    editedPair(100000),
    editedPair(200000),
    heavyCsv(),
    everyRowCsv(),
    tenMiBEdited(),
    tenMiBEveryLine(),
    tenMiBReordered(),
    tenMiBUnrelated(),
    tenMiBFewValues(),
  ];
}
