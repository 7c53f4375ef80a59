// Aligns block keys off the page's thread: receives {serial, left, right}, answers
// {serial, triples} or {serial, error}.
import { alignKeys } from "./align";

self.onmessage = (event: MessageEvent<{ serial: number; left: string[]; right: string[] }>) => {
  const { serial, left, right } = event.data;
  try {
    const triples = alignKeys(left, right);
    (self as unknown as Worker).postMessage({ serial, triples }, [triples.buffer]);
  } catch (error) {
    (self as unknown as Worker).postMessage({ serial, error: error instanceof Error ? error.message : String(error) });
  }
};
