// Reads a package's main part off the page's thread: receives {serial, method, data} (the part's
// bytes as stored), answers {serial, text, cut}, with `cut` null when the body cannot be set aside,
// or {serial, error}.
import { readMainPart } from "./bodyAside";

self.onmessage = async (event: MessageEvent<{ serial: number; method: number; data: Uint8Array }>) => {
  const { serial, method, data } = event.data;
  try {
    (self as unknown as Worker).postMessage({ serial, ...(await readMainPart(method, data)) });
  } catch (error) {
    (self as unknown as Worker).postMessage({ serial, error: String(error) });
  }
};
