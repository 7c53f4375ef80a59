// The package bytes of a read document, fetched once per Document record and shared by the
// layout preview and every picture of that document. A failed request is forgotten so that the
// next caller asks again.
import { commands, type Document } from "../../../bridge";

const requests = new WeakMap<Document, Promise<Uint8Array>>();

export function loadWordPackage(doc: Document): Promise<Uint8Array> {
  let request = requests.get(doc);
  if (!request) {
    request = commands
      .wordPackage({ path: doc.path, fingerprint: doc.fingerprint })
      .then((bytes) => (bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes)));
    requests.set(doc, request);
    request.catch(() => {
      if (requests.get(doc) === request) requests.delete(doc);
    });
  }
  return request;
}

type Zip = import("jszip");
const archives = new WeakMap<Document, Promise<Zip>>();

/** The package opened as a zip archive, once per Document record, for the pictures of its blocks. */
export function openPackage(doc: Document): Promise<Zip> {
  let archive = archives.get(doc);
  if (!archive) {
    archive = Promise.all([import("jszip"), loadWordPackage(doc)]).then(([{ default: JSZip }, bytes]) =>
      JSZip.loadAsync(bytes),
    );
    archives.set(doc, archive);
    archive.catch(() => {
      if (archives.get(doc) === archive) archives.delete(doc);
    });
  }
  return archive;
}
