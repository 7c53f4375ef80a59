/** Spreadsheet column letters of a 0-based column index: 0 → A, 26 → AA, 16383 → XFD. */
export function columnLabel(index: number): string {
  let n = Math.floor(index);
  let label = "";
  do {
    label = String.fromCharCode(65 + (n % 26)) + label;
    n = Math.floor(n / 26) - 1;
  } while (n >= 0);
  return label;
}
