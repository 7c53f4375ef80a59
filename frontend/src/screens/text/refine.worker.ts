// A helper of the difference worker: refines a batch of changed regions at the character level.
import { refineBatch, type RefineBatch } from "./refinePool";

self.onmessage = (event: MessageEvent<{ serial: number; batch: RefineBatch }>) => {
  const { serial, batch } = event.data;
  const scope = self as unknown as Worker;
  try {
    const packed = refineBatch(batch);
    scope.postMessage({ serial, packed }, [packed.buffer]);
  } catch (error) {
    scope.postMessage({ serial, error: error instanceof Error ? error.message : String(error) });
  }
};
