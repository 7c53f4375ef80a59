// Exact decimal sums on scaled big integers; binary floating point never touches a value.
export const NOT_NUMERIC = "汇总字段包含非数值，请先处理";
export const TOO_PRECISE = "数值精度超过20位";

const DECIMAL = /^([+-]?)(\d+)(?:\.(\d+))?$/;

export class DecimalError extends Error {}

/** The exact sum of decimal texts, written with as many fraction digits as the most precise one. */
export function sumDecimals(values: readonly string[]): string {
  const parsed: [boolean, string, string][] = [];
  let scale = 0;
  for (const value of values) {
    if (value.trim() === "") continue;
    const m = DECIMAL.exec(value);
    if (!m) throw new DecimalError(NOT_NUMERIC);
    const fraction = m[3] ?? "";
    if (fraction.length > scale) scale = fraction.length;
    parsed.push([m[1] === "-", m[2], fraction]);
  }
  if (scale > 20) throw new DecimalError(TOO_PRECISE);
  let sum = 0n;
  for (const [negative, whole, fraction] of parsed) {
    const scaled = BigInt(whole + fraction.padEnd(scale, "0"));
    sum += negative ? -scaled : scaled;
  }
  const negative = sum < 0n;
  const digits = (negative ? -sum : sum).toString().padStart(scale + 1, "0");
  const text = scale > 0 ? `${digits.slice(0, -scale)}.${digits.slice(-scale)}` : digits;
  return negative ? `-${text}` : text;
}
