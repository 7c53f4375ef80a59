// The two texts of the text benchmarks: LINES lines on the left, about 5 % of them changed, deleted or
// followed by an inserted line on the right. Deterministic, so every run compares the same texts.
export const LINES = 100_000;

export function benchTexts(lines = LINES) {
  let seed = 12345;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const line = (i) => `${String(i).padStart(6, "0")} ${"lorem ipsum dolor sit amet ".repeat(1 + (i % 3))}value=${(i * 7919) % 100003}`;
  const left = [];
  const right = [];
  let changed = 0;
  for (let i = 0; i < lines; i++) {
    const text = line(i);
    left.push(text);
    const r = random();
    if (r < 0.03) {
      right.push(text.replace("ipsum", "IPSUM") + " edited");
      changed++;
    } else if (r < 0.04) {
      changed++; // deleted on the right
    } else if (r < 0.05) {
      right.push(text, `inserted after ${i}`);
      changed++;
    } else {
      right.push(text);
    }
  }
  return { left, right, changed };
}
