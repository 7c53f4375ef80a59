// Brings in a lazily loaded module together with its style sheets: every style sheet is linked
// and awaited, every script is announced for preloading, and only then is the module imported,
// so a screen is never shown without its styles. Each asset is requested once per page; one
// that failed is forgotten so that a later attempt requests it again.

const requested = new Map<string, { link: HTMLLinkElement; loaded: Promise<void> }>();

function rootPath(asset: string): string {
  return "/" + asset.replace(/^(\.\/|\/)+/, "");
}

function linksStyleSheet(path: string): boolean {
  const wanted = new URL(path, document.baseURI).href;
  return [...document.querySelectorAll<HTMLLinkElement>('link[rel="stylesheet"]')].some((l) => l.href === wanted);
}

function linkElement(rel: "stylesheet" | "modulepreload", path: string): HTMLLinkElement {
  const link = document.createElement("link");
  link.rel = rel;
  // Anonymous mode, as the start page requests its own script and style sheet.
  link.crossOrigin = "";
  link.href = path;
  return link;
}

function forget(path: string): void {
  const entry = requested.get(path);
  if (!entry) return;
  requested.delete(path);
  entry.link.remove();
}

export async function preloadScreenAssets<T>(importModule: () => Promise<T>, assets: readonly string[]): Promise<T> {
  const paths = assets.map(rootPath);
  const pending: Promise<void>[] = [];
  for (const path of paths) {
    const known = requested.get(path);
    if (known) {
      pending.push(known.loaded);
      continue;
    }
    if (path.endsWith(".css")) {
      if (linksStyleSheet(path)) continue;
      const link = linkElement("stylesheet", path);
      const loaded = new Promise<void>((resolve, reject) => {
        link.addEventListener("load", () => resolve(), { once: true });
        link.addEventListener("error", () => reject(new Error(`样式表加载失败：${path}`)), { once: true });
      });
      requested.set(path, { link, loaded });
      document.head.appendChild(link);
      pending.push(loaded);
    } else {
      const link = linkElement("modulepreload", path);
      requested.set(path, { link, loaded: Promise.resolve() });
      document.head.appendChild(link);
    }
  }
  try {
    await Promise.all(pending);
    return await importModule();
  } catch (error) {
    for (const path of paths) {
      const entry = requested.get(path);
      // Keep style sheets that did arrive; drop the rest so a retry fetches them again.
      if (entry && (!path.endsWith(".css") || !(await settledOk(entry.loaded)))) forget(path);
    }
    throw error;
  }
}

async function settledOk(loaded: Promise<void>): Promise<boolean> {
  return loaded.then(
    () => true,
    () => false,
  );
}
