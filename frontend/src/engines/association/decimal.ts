// Exact decimal sums on scaled integers; binary floating point never rounds a value. A sum stays in
// a plain number while it is an exact integer there (below 2^53) and moves to a big integer beyond.
export const NOT_NUMERIC = "汇总字段包含非数值，请先处理";
export const TOO_PRECISE = "数值精度超过20位";

export class DecimalError extends Error {}

const MAX_SCALE = 20;
const SAFE = 2 ** 53;
const POW10 = Array.from({ length: 23 }, (_, s) => 10 ** s);
const BIG10 = Array.from({ length: MAX_SCALE + 1 }, (_, s) => 10n ** BigInt(s));

/** A sum being made: values are added one by one; `text` gives it or fails as `sumDecimals` does. */
export class DecimalSum {
  private scale = 0;
  private small = 0;
  private big: bigint | null = null;
  private bad = false;
  private tooPrecise = false;

  /** Adds a value text; a text empty after trimming adds nothing. */
  addText(value: string): void {
    const n = value.length;
    let i = 0;
    let negative = false;
    const first = value.charCodeAt(0);
    if (first === 0x2b || first === 0x2d) {
      negative = first === 0x2d;
      i = 1;
    }
    const intStart = i;
    while (i < n && isDigit(value.charCodeAt(i))) i++;
    const intEnd = i;
    let fracEnd = i;
    if (i < n && value.charCodeAt(i) === 0x2e) {
      i++;
      while (i < n && isDigit(value.charCodeAt(i))) i++;
      fracEnd = i;
      if (fracEnd === intEnd + 1) i = -1;
    }
    if (i !== n || intEnd === intStart) {
      if (value.trim() !== "") this.bad = true;
      return;
    }
    const fraction = fracEnd > intEnd ? fracEnd - intEnd - 1 : 0;
    if (this.bad || this.raise(fraction)) return;
    const digits = fraction
      ? value.slice(intStart, intEnd) + value.slice(intEnd + 1, fracEnd)
      : value.slice(intStart, intEnd);
    const shift = this.scale - fraction;
    if (digits.length <= 15 && shift < POW10.length) {
      const v = Number(digits) * POW10[shift];
      if (v < SAFE) {
        this.add(negative ? -v : v);
        return;
      }
    }
    const v = BigInt(digits) * BIG10[shift];
    this.addBig(negative ? -v : v);
  }

  /**
   * Adds a number whose decimal text is the one the page writes for it (`String(x)`), without
   * writing that text when it has at most 15 significant digits.
   */
  addNumber(x: number): void {
    if (this.bad) return;
    const a = Math.abs(x);
    if (a === 0 || (a >= 1e-6 && a < 1e15)) {
      for (let s = 0; s <= 15; s++) {
        const m = Math.round(a * POW10[s]);
        if (m >= 1e15) break;
        if (m / POW10[s] === a) {
          if (this.raise(s)) return;
          const v = m * POW10[this.scale - s];
          if (v < SAFE) this.add(x < 0 ? -v : v);
          else this.addBig(BigInt(m) * BIG10[this.scale - s] * (x < 0 ? -1n : 1n));
          return;
        }
      }
    }
    this.addText(String(x));
  }

  /** The sum with as many fraction digits as the most precise value, or the failure of the values. */
  text(): string {
    if (this.bad) throw new DecimalError(NOT_NUMERIC);
    if (this.tooPrecise) throw new DecimalError(TOO_PRECISE);
    const scale = this.scale;
    const sum = this.big ?? this.small;
    const negative = sum < 0;
    const digits = (negative ? -sum : sum).toString().padStart(scale + 1, "0");
    const text = scale > 0 ? `${digits.slice(0, -scale)}.${digits.slice(-scale)}` : digits;
    return negative ? `-${text}` : text;
  }

  /** Brings the sum to at least `fraction` digits; true when that is beyond what a sum may have. */
  private raise(fraction: number): boolean {
    if (fraction > MAX_SCALE) this.tooPrecise = true;
    if (this.tooPrecise) return true;
    if (fraction <= this.scale) return false;
    const shift = fraction - this.scale;
    this.scale = fraction;
    if (this.big !== null) this.big *= BIG10[shift];
    else {
      const v = this.small * POW10[shift];
      if (Math.abs(v) < SAFE) this.small = v;
      else this.big = BigInt(this.small) * BIG10[shift];
    }
    return false;
  }

  private add(v: number): void {
    if (this.big !== null) {
      this.big += BigInt(v);
      return;
    }
    const s = this.small + v;
    if (Math.abs(s) < SAFE) this.small = s;
    else this.big = BigInt(this.small) + BigInt(v);
  }

  private addBig(v: bigint): void {
    this.big = (this.big ?? BigInt(this.small)) + v;
  }
}

const isDigit = (c: number) => c >= 0x30 && c <= 0x39;

/** The exact sum of decimal texts, written with as many fraction digits as the most precise one. */
export function sumDecimals(values: readonly string[]): string {
  const sum = new DecimalSum();
  for (const value of values) sum.addText(value);
  return sum.text();
}
