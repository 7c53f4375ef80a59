// Paths as users type or paste them, compared with the path of the file that is loaded.
import { addressBytes } from "../../bridge/pagePath";

const BLANK = /^[ \t\n\r\f\v]+|[ \t\n\r\f\v]+$/g;

function percentDecoded(text: string): string | null {
  const bytes = addressBytes(text);
  return bytes && new TextDecoder().decode(bytes);
}

/** The local path of a file:// address (file:///…, file://localhost/…, file:/…), else null. */
export function fileUriPath(text: string): string | null {
  if (!/^file:/i.test(text)) return null;
  let rest = text.slice(5);
  if (rest.startsWith("//")) {
    rest = rest.slice(2);
    if (/^localhost/i.test(rest)) rest = rest.slice(9);
  }
  if (!rest.startsWith("/")) return null;
  return percentDecoded(rest);
}

/**
 * A typed or pasted path the way the back end reads it, as far as the page can tell: blanks and one
 * pair of surrounding quotes go, a file:// address becomes its path. A leading "~" is left for the
 * back end, which knows the home folder.
 */
export function normalizeTypedPath(text: string): string {
  let s = text.replace(BLANK, "");
  if (s.length >= 2 && (s[0] === '"' || s[0] === "'") && s[s.length - 1] === s[0]) s = s.slice(1, -1);
  return fileUriPath(s) ?? s;
}

/** The last component of a path ("" for none). */
export function fileNameOf(path: string): string {
  const parts = path.split("/").filter((p) => p !== "" && p !== ".");
  return parts.length ? parts[parts.length - 1] : "";
}

/**
 * What a path box shows against the file that is loaded: "empty" (no text), "loaded" (the text names
 * the loaded file) or "unopened" (text that was typed, refused or not yet opened, while the side
 * holds another file or none).
 */
export type PathBoxState = "empty" | "loaded" | "unopened";

export function pathBoxState(text: string, loadedPath: string): PathBoxState {
  if (text.replace(BLANK, "") === "") return "empty";
  if (loadedPath !== "" && (text === loadedPath || normalizeTypedPath(text) === loadedPath)) return "loaded";
  return "unopened";
}
