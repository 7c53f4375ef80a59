// Setting the body of a package's main part aside as XML text in pieces, so that the layout
// library reads the part without its body and the body can be read afterwards piece by piece; and
// finding that part in the package's bytes, so that the cut can be made off the page's thread.

/** The body of the main part, set aside as XML text in pieces of whole top-level elements. */
export interface BodyAside {
  open: string; // the part's text up to the body's content: its root and body start tags among it
  close: string; // the closing tags of body and root
  pieces: string[];
}

// XML text of about this many characters is read per piece of the body (one step each: a piece of
// 32,768 characters took up to 90 ms to read on a busy machine).
const BODY_PIECE_CHARS = 16 * 1024;

/**
 * The top-level elements of a body's content, as [start, end) offsets, or null when the text is not
 * well-formed enough to cut (the library then reads it whole). Comments, CDATA sections, processing
 * instructions and quoted attribute values are stepped over, so no "<" or ">" inside them counts.
 */
function topLevelElements(text: string): { start: number; end: number; name: string }[] | null {
  const found: { start: number; end: number; name: string }[] = [];
  let at = 0;
  let depth = 0;
  let start = 0;
  let name = "";
  for (;;) {
    const open = text.indexOf("<", at);
    if (open < 0) break;
    const skip = text.startsWith("<!--", open)
      ? "-->"
      : text.startsWith("<![CDATA[", open)
        ? "]]>"
        : text.startsWith("<?", open)
          ? "?>"
          : null;
    if (skip) {
      const end = text.indexOf(skip, open + 2);
      if (end < 0) return null;
      at = end + skip.length;
      continue;
    }
    let close = open + 1;
    let quote = 0;
    for (; close < text.length; close++) {
      const c = text.charCodeAt(close);
      if (quote) {
        if (c === quote) quote = 0;
      } else if (c === 34 || c === 39) quote = c;
      else if (c === 62) break;
    }
    if (close >= text.length) return null;
    if (text.charCodeAt(open + 1) === 47) {
      if (--depth < 0) return null;
      if (depth === 0) found.push({ start, end: close + 1, name });
    } else {
      const selfClosing = text.charCodeAt(close - 1) === 47;
      if (depth === 0) {
        start = open;
        const tag = /^<([^\s/>]+)/.exec(text.slice(open, Math.min(close + 1, open + 200)));
        name = tag ? tag[1].slice(tag[1].indexOf(":") + 1) : "";
        if (selfClosing) found.push({ start, end: close + 1, name });
      }
      if (!selfClosing) depth++;
    }
    at = close + 1;
  }
  return depth === 0 ? found : null;
}

/** Cuts the main part's text into a part with an empty body (its section settings kept) and the body's pieces. */
export function setBodyAside(text: string): { stub: string; aside: BodyAside } | null {
  const root = /<([\w.-]+:)?document[\s>]/.exec(text.slice(0, 8192));
  if (!root) return null;
  const prefix = root[1] ?? "";
  const bodyStart = new RegExp(`<${prefix.replace(/[.]/g, "\\.")}body(\\s[^>]*)?>`, "g");
  bodyStart.lastIndex = root.index;
  const start = bodyStart.exec(text);
  const closeTag = `</${prefix}body>`;
  const end = text.lastIndexOf(closeTag);
  if (!start || end < start.index) return null;
  const contentStart = start.index + start[0].length;
  const content = text.slice(contentStart, end);
  const elements = topLevelElements(content);
  if (!elements) return null;
  const kept = elements.filter((e) => e.name === "sectPr").map((e) => content.slice(e.start, e.end));
  const pieces: string[] = [];
  let piece = "";
  for (const e of elements) {
    if (e.name === "sectPr") continue;
    piece += content.slice(e.start, e.end);
    if (piece.length >= BODY_PIECE_CHARS) {
      pieces.push(piece);
      piece = "";
    }
  }
  if (piece) pieces.push(piece);
  const open = text.slice(0, contentStart);
  const close = text.slice(end);
  return { stub: open + kept.join("") + close, aside: { open, close, pieces } };
}

/** A package entry as the zip directory records it. */
export interface ZipEntry {
  name: string;
  /** 0 stored, 8 deflated; any other method cannot be read here. */
  method: number;
  crc32: number;
  /** The size as stored and inflated. */
  stored: number;
  size: number;
  /** The entry's bytes as stored (a view on the package's bytes). */
  data: Uint8Array;
}

/**
 * The entries of a zip archive from its central directory, or null when there is none to be read
 * (no end record, an entry outside the bytes, a 64-bit archive). Only the directory and the local
 * headers are read; nothing is inflated.
 */
export function zipEntries(bytes: Uint8Array): Map<string, ZipEntry> | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const u16 = (at: number) => view.getUint16(at, true);
  const u32 = (at: number) => view.getUint32(at, true);
  let end = -1;
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 22 - 0xffff); at--) {
    if (u32(at) === 0x06054b50) {
      end = at;
      break;
    }
  }
  if (end < 0) return null;
  const count = u16(end + 10);
  let at = u32(end + 16);
  if (count === 0xffff || at === 0xffffffff) return null;
  const names = new TextDecoder();
  const entries = new Map<string, ZipEntry>();
  for (let i = 0; i < count; i++) {
    if (at + 46 > bytes.length || u32(at) !== 0x02014b50) return null;
    const method = u16(at + 10);
    const crc32 = u32(at + 16);
    const stored = u32(at + 20);
    const size = u32(at + 24);
    const nameLength = u16(at + 28);
    const next = at + 46 + nameLength + u16(at + 30) + u16(at + 32);
    const local = u32(at + 42);
    if (next > bytes.length || local + 30 > bytes.length || u32(local) !== 0x04034b50) return null;
    const name = names.decode(bytes.subarray(at + 46, at + 46 + nameLength));
    const start = local + 30 + u16(local + 26) + u16(local + 28);
    if (start + stored > bytes.length) return null;
    entries.set(name, { name, method, crc32, stored, size, data: bytes.subarray(start, start + stored) });
    at = next;
  }
  return entries;
}

/** The bytes of a stored or deflated entry, or null for another method. */
export async function inflateEntry(entry: ZipEntry): Promise<Uint8Array | null> {
  if (entry.method === 0) return entry.data;
  if (entry.method !== 8) return null;
  const data = entry.data;
  const stored = new ReadableStream<Uint8Array>({
    start(controller) {
      controller.enqueue(data);
      controller.close();
    },
  });
  const stream = stored.pipeThrough(
    new DecompressionStream("deflate-raw") as unknown as ReadableWritablePair<Uint8Array, Uint8Array>,
  );
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

/** The main part's name from the package's relationships ("_rels/.rels"), or null. */
export function mainPartName(relationships: string): string | null {
  for (const tag of relationships.match(/<([\w.-]+:)?Relationship\s[^>]*>/g) ?? []) {
    const attribute = (name: string) => new RegExp(`\\s${name}\\s*=\\s*("([^"]*)"|'([^']*)')`).exec(tag);
    const type = attribute("Type");
    const target = attribute("Target");
    if (!type || !target || !/\/officeDocument$/.test(type[2] ?? type[3])) continue;
    const path = (target[2] ?? target[3]).replace(/^\/+/, "");
    return path;
  }
  return null;
}

/**
 * A main part as stored, inflated and decoded as UTF-8 (the byte order mark dropped, as the layout
 * library reads it), with its body set aside (null when it cannot be cut). Bytes that are not UTF-8
 * are refused, so that the library reads such a part itself.
 */
export async function readMainPart(
  method: number,
  data: Uint8Array,
): Promise<{ text: string; cut: ReturnType<typeof setBodyAside> }> {
  const bytes = await inflateEntry({ name: "", method, crc32: 0, stored: data.length, size: 0, data });
  if (!bytes) throw new Error("unreadable entry");
  const text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  return { text, cut: setBodyAside(text) };
}
