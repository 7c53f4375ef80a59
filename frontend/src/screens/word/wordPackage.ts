// The package bytes of a read document, fetched once per Document record and shared by the
// layout preview and every picture of that document. A failed request is forgotten so that the
// next caller asks again.
import { commands, type Document } from "../../bridge";

const requests = new WeakMap<Document, Promise<Uint8Array>>();

export function loadWordPackage(doc: Document): Promise<Uint8Array> {
  let request = requests.get(doc);
  if (!request) {
    request = commands.wordPackage({ path: doc.path, fingerprint: doc.fingerprint }).then((bytes) => Uint8Array.from(bytes));
    requests.set(doc, request);
    request.catch(() => {
      if (requests.get(doc) === request) requests.delete(doc);
    });
  }
  return request;
}
