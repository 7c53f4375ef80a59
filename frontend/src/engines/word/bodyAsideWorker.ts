// Reads a package's main part off the page's thread: receives {serial, method, data} (the part's
// bytes as stored), answers {serial, text, cut}, with `cut` null when the body cannot be set aside,
// or {serial, error}.
import { inflateEntry, setBodyAside } from "./bodyAside";

self.onmessage = async (event: MessageEvent<{ serial: number; method: number; data: Uint8Array }>) => {
  const { serial, method, data } = event.data;
  try {
    const bytes = await inflateEntry({ name: "", method, crc32: 0, stored: data.length, size: 0, data });
    if (!bytes) throw new Error("unreadable entry");
    // UTF-8 with the byte order mark dropped, as the library reads it; bytes that are not UTF-8 are
    // refused, so that the library reads such a part itself, as it always has.
    const text = new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    (self as unknown as Worker).postMessage({ serial, text, cut: setBodyAside(text) });
  } catch (error) {
    (self as unknown as Worker).postMessage({ serial, error: String(error) });
  }
};
