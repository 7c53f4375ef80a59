// Times and numbers as every screen shows them: in the program's own Chinese form, whatever language
// the web view runs in (its default locale wrote "12/17/2026, 7:23:05 PM" and, elsewhere, "1.234").

const two = (n: number) => String(n).padStart(2, "0");

/** A time in whole seconds since 1970-01-01 UTC as the local date and time, "2026-12-17 19:23:05". */
export function localTimeText(seconds: number): string {
  const t = new Date(seconds * 1000);
  if (Number.isNaN(t.getTime())) return "";
  return (
    `${t.getFullYear()}-${two(t.getMonth() + 1)}-${two(t.getDate())} ` +
    `${two(t.getHours())}:${two(t.getMinutes())}:${two(t.getSeconds())}`
  );
}

/** A number with its whole part grouped in threes by commas, "1,234,567.5". */
export function groupedNumber(n: number): string {
  if (!Number.isFinite(n)) return String(n);
  const [whole, fraction] = String(Math.abs(n)).split(".");
  // Numbers past 1e21 are written with an exponent: left as they are.
  const grouped = /^\d+$/.test(whole) ? whole.replace(/\B(?=(\d{3})+$)/g, ",") : whole;
  return `${n < 0 ? "-" : ""}${grouped}${fraction === undefined ? "" : `.${fraction}`}`;
}
