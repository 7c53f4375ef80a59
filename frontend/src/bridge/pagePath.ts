// Paths whose bytes are not UTF-8. The page holds text only, so the desktop host and the back end
// give it such a path (a file name in the legacy Chinese encoding, as an old archive unpacks it) as
// its file:// address, the bytes that are not UTF-8 percent-escaped; the commands take that text
// back as the file's bytes. The page sends the address as it was given and shows it readably.

const utf8 = new TextDecoder("utf-8", { fatal: true });
const utf8Lossy = new TextDecoder("utf-8");
const gbk = new TextDecoder("gbk", { fatal: true });
const encoder = new TextEncoder();

const ADDRESS = /^file:\/\/(?:localhost)?(\/.*)$/is;

/**
 * The bytes a percent-escaped text spells: its escapes as bytes, every other character as its UTF-8;
 * null when they would hold a NUL.
 */
export function addressBytes(rest: string): Uint8Array | null {
  const bytes: number[] = [];
  for (let i = 0; i < rest.length; i++) {
    const hex = rest[i] === "%" ? rest.slice(i + 1, i + 3) : "";
    if (/^[0-9a-fA-F]{2}$/.test(hex)) {
      bytes.push(parseInt(hex, 16));
      i += 2;
    } else {
      const point = rest.codePointAt(i)!;
      const char = String.fromCodePoint(point);
      bytes.push(...encoder.encode(char));
      i += char.length - 1;
    }
  }
  return bytes.includes(0) ? null : new Uint8Array(bytes);
}

function decodes(decoder: TextDecoder, bytes: Uint8Array): string | null {
  try {
    return decoder.decode(bytes);
  } catch {
    return null;
  }
}

/** The bytes of a path given in its escaped form, or null for any other text. */
function escapedPathBytes(path: string): Uint8Array | null {
  const m = ADDRESS.exec(path);
  if (!m) return null;
  const bytes = addressBytes(m[1]);
  return bytes && decodes(utf8, bytes) === null ? bytes : null;
}

/** True when the text is the escaped form of a path whose bytes are not UTF-8. */
export function isEscapedPath(path: string): boolean {
  return escapedPathBytes(path) !== null;
}

/**
 * How a path reads on screen. An escaped one is shown part by part: a part in UTF-8 as it is, one in
 * GBK decoded from it, any other with its stray bytes as "�". Every other text is shown as it stands.
 */
export function shownPath(path: string): string {
  const bytes = escapedPathBytes(path);
  if (!bytes) return path;
  const parts: string[] = [];
  let start = 0;
  for (let i = 0; i <= bytes.length; i++) {
    if (i < bytes.length && bytes[i] !== 0x2f) continue;
    const part = bytes.subarray(start, i);
    parts.push(decodes(utf8, part) ?? decodes(gbk, part) ?? utf8Lossy.decode(part));
    start = i + 1;
  }
  return parts.join("/");
}

/**
 * The folder of a path, in the form the host takes back: a folder whose bytes are UTF-8 as a plain
 * path, one that is not as its escaped address (without the last "/"). Null for a path that has no
 * folder part this way.
 */
export function escapedFolderOf(path: string): string | null {
  if (!isEscapedPath(path)) return null;
  const cut = path.lastIndexOf("/");
  const folder = path.slice(0, cut);
  if (isEscapedPath(folder)) return folder;
  const m = ADDRESS.exec(folder);
  const bytes = m ? addressBytes(m[1]) : null;
  return bytes && bytes.length > 0 ? utf8.decode(bytes) : "/";
}

/**
 * A file record as the screens show it: one whose path is in the escaped form is named by the last
 * part of its shown path (the back end's name of it has its stray bytes replaced).
 */
export function withShownName<T extends { path: string; name: string }>(file: T): T {
  if (typeof file?.path !== "string" || !isEscapedPath(file.path)) return file;
  const parts = shownPath(file.path).split("/");
  return { ...file, name: parts[parts.length - 1] };
}
