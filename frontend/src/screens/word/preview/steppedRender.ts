// Renders a .docx package with the layout library in steps, yielding to the window between them.
//
// The library's own `renderAsync` builds the whole document in one go: for a document of some
// hundred pages that held the page's only thread for seconds, so the window froze and showed nothing
// until the end. Here the same renderer is driven by hand: styles first, then each page of the body
// element by element, attached to the frame as it grows, with a pause for the window whenever a step
// has taken its share of time. The result is the one `renderAsync` gives, except that no name or
// value of the package reaches the CSS unless it is inert (safeRenderer.ts) and a part the XML reader
// refuses is named; only the order in which the nodes reach the document differs.
import type { Options } from "docx-preview";
import {
  inflateEntry,
  mainPartName,
  setBodyAside,
  zipEntries,
  type BodyAside,
  type ZipEntry,
} from "../../../engines/word/bodyAside";
import { CSS_WRITING_METHODS, makeRendererSafe, type CssWritingRenderer } from "./safeRenderer";

export { setBodyAside };

type Docx = typeof import("docx-preview");

// The library's document model and renderer, as far as they are used here.
interface BodyElement {
  children?: BodyElement[];
}
interface Section {
  sectProps: { headerRefs?: unknown; footerRefs?: unknown } | null;
  elements: BodyElement[];
}
interface WordDocumentModel {
  documentPart: { body: BodyElement & { props: unknown; cssStyle: unknown } };
  themePart?: unknown;
  stylesPart?: { styles: unknown };
  numberingPart?: { domNumberings: unknown };
  footnotesPart?: { notes: { id: string }[] };
  endnotesPart?: { notes: { id: string }[] };
  settingsPart?: { settings?: { defaultTabStop?: unknown } };
  fontTablePart?: unknown;
}
interface Renderer extends CssWritingRenderer {
  [field: string]: unknown;
  renderDefaultStyle(): Node[];
  renderTheme(part: unknown): Node[];
  processStyles(styles: unknown): unknown;
  renderStyles(styles: unknown): Node[];
  prodessNumberings(numberings: unknown): void;
  renderNumbering(numberings: unknown): Promise<Node[]>;
  renderFontTable(part: unknown): Promise<Node[]>;
  processElement(element: BodyElement): void;
  splitBySection(elements: BodyElement[], props: unknown): Section[];
  groupByPageBreaks(sections: Section[]): Section[][];
  createPageElement(className: string, props: unknown, style: unknown): HTMLElement;
  renderHeaderFooter(refs: unknown, props: unknown, page: number, first: boolean, into: HTMLElement): void;
  createSectionContent(props: unknown): HTMLElement;
  renderElements(elements: BodyElement[], into?: HTMLElement): Node[] | null;
  renderNotes(ids: unknown, notes: unknown): HTMLElement | undefined;
  renderWrapper(children: Node[]): HTMLElement;
  refreshTabStops(): void;
}
type RendererClass = new () => Renderer;

const RENDERER_METHODS = [
  "renderDefaultStyle",
  "renderTheme",
  "processStyles",
  "renderStyles",
  "prodessNumberings",
  "renderNumbering",
  "renderFontTable",
  "processElement",
  "splitBySection",
  "groupByPageBreaks",
  "createPageElement",
  "renderHeaderFooter",
  "createSectionContent",
  "renderElements",
  "renderNotes",
  "renderWrapper",
  "refreshTabStops",
  ...CSS_WRITING_METHODS,
];

/** Thrown (as a value) when the preview that asked for the render has gone. */
export const RENDER_STOPPED = Symbol("render stopped");

export interface StepControl {
  /** Milliseconds one step may take, the layout of what it added included. */
  budget: number;
  /** Resolves when the window has had its turn. */
  pause(): Promise<void>;
  /** True once the work is no longer wanted. */
  stopped(): boolean;
  /** Lays out what the steps have changed so far (the step is timed with it). */
  settle?(): void;
  /** Called after each step with the share of the body rendered so far (0 to 1). */
  progress?(share: number): void;
}

/** A pause that lets the window handle input and draw before the next step. */
export const pauseForWindow = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));

/**
 * Divides work into steps of about `control.budget` milliseconds. Most of the time a rendered
 * document costs the window is not the script that builds it but the layout of its text afterwards,
 * so each step ends by laying out what it added (`settle`), and the next step is bounded both by the
 * script time and by the amount of work (the units given to `next`) that the last step's time allows.
 */
export class Pacer {
  private share: number;
  private started = performance.now();
  // Units of work done in this step, and the most a step may do; the first steps are one unit.
  private units = 0;
  private unitShare = 1;

  constructor(private readonly control: StepControl) {
    // Very small at first: what the layout of a step costs is learnt from the first one, and in a
    // long laid-out document that can be a hundred times its script (clearing the marks of a few
    // hundred paragraphs there takes a millisecond or two and has them laid out for a quarter second).
    this.share = Math.min(0.25, control.budget);
  }

  /** Call after each piece of work (`units` its size): ends the step when its share is spent. */
  async next(units = 1): Promise<void> {
    this.units += units;
    const script = performance.now() - this.started;
    if (script < this.share && this.units < this.unitShare) return;
    const settling = performance.now();
    this.control.settle?.();
    const spent = script + (performance.now() - settling);
    // Both shares grow by at most four times a step, so that a cheap step does not lead straight
    // into one that overruns, should the work turn costlier to lay out. The script share follows the
    // time the step's script took of all it cost; the work share follows the work's cost per unit,
    // which holds where the script turns quicker (once compiled) and the layout does not.
    const fitted = (this.share * this.control.budget) / Math.max(spent, 1);
    this.share = Math.min(this.control.budget, this.share * 4, Math.max(0.25, fitted));
    const perUnit = spent / Math.max(this.units, 1);
    this.unitShare = Math.max(
      1,
      Math.min(this.unitShare * 4, Math.floor(this.control.budget / Math.max(perUnit, 0.001))),
    );
    this.units = 0;
    await this.control.pause();
    if (this.control.stopped()) throw RENDER_STOPPED;
    this.started = performance.now();
  }
}

const rendererClasses = new WeakMap<Docx, RendererClass | null>();

// The renderer class is not exported; the renderer hands itself to the element factory it is given,
// so an empty render with a factory that notes its caller reveals it.
function rendererClassOf(docx: Docx): RendererClass | null {
  if (rendererClasses.has(docx)) return rendererClasses.get(docx)!;
  let found: RendererClass | null = null;
  try {
    const make = docx.defaultOptions.h;
    const probe = {
      documentPart: { body: { children: [], props: {}, cssStyle: {} } },
    };
    docx
      .renderDocument(probe, {
        h(this: unknown, element) {
          if (this && typeof this === "object" && !found) found = (this as { constructor: RendererClass }).constructor;
          return make(element);
        },
      })
      .catch(() => {});
  } catch {
    found = null;
  }
  if (found && !RENDERER_METHODS.every((name) => typeof (found as RendererClass).prototype[name] === "function"))
    found = null;
  rendererClasses.set(docx, found);
  return found;
}

interface DocumentParser {
  parseBodyElements(element: Element): BodyElement[];
}

// One package parse at a time: the library's XML reader is swapped for the parse (below). The reader
// as the page has it is kept here, for every other use (a parse of the other preview's body included).
let parsing: Promise<unknown> = Promise.resolve();
const PageDOMParser = typeof window === "undefined" ? undefined : window.DOMParser;

/** A main part read and cut ahead of the library's parse, off the page's thread. */
interface MainPartCut {
  entry: ZipEntry;
  text: string;
  cut: { stub: string; aside: BodyAside } | null;
}

// Main parts above this size are inflated, decoded and cut in a worker: in the parse on the page's
// thread the zip reader's inflating and decoding of a 304-page contract's part (2.5 MB of XML packed
// into 37 KB, so three pieces of input) held it for 170 ms at a time.
const MAIN_PART_AHEAD_BYTES = 256 * 1024;

let cutWorker: Worker | null | undefined;
let cutSerial = 0;
type CutAnswer = Omit<MainPartCut, "entry">;
const cutAnswers = new Map<number, (cut: CutAnswer | null) => void>();

function startCutWorker(): Worker | null {
  if (cutWorker !== undefined) return cutWorker;
  try {
    cutWorker = new Worker(new URL("../../../engines/word/bodyAsideWorker.ts", import.meta.url), { type: "module" });
  } catch {
    return (cutWorker = null);
  }
  cutWorker.onmessage = (event: MessageEvent<{ serial: number; text?: string; cut?: MainPartCut["cut"] }>) => {
    const answer = cutAnswers.get(event.data.serial);
    cutAnswers.delete(event.data.serial);
    answer?.(typeof event.data.text === "string" ? { text: event.data.text, cut: event.data.cut ?? null } : null);
  };
  cutWorker.onerror = () => {
    cutWorker?.terminate();
    cutWorker = null;
    const stranded = [...cutAnswers.values()];
    cutAnswers.clear();
    for (const answer of stranded) answer(null);
  };
  return cutWorker;
}

// The zip reader's package entry, as far as it is used here.
interface ZipObject {
  name: string;
  _data?: { crc32?: unknown; compressedSize?: unknown; uncompressedSize?: unknown };
  async(type: string, ...rest: unknown[]): Promise<unknown>;
}

/** The zip reader's type of package entry, whose methods the parse may stand in for. */
async function zipEntryType(): Promise<ZipObject> {
  const { default: JSZip } = await import("jszip");
  return Object.getPrototypeOf(new JSZip().file("probe", "").file("probe")) as ZipObject;
}

/**
 * Notes the name of every package entry the zip reader hands out as text, so that a part the XML
 * reader then refuses can be named. The library hands the reader the text without its XML
 * declaration and byte-order mark; either form finds the name. Answers the lookup and the function
 * that puts the reader back.
 */
async function notePartNames(): Promise<{ partOf(text: string): string | undefined; restore(): void }> {
  const entryType = await zipEntryType();
  const own = entryType.async;
  const names = new Map<string, string>();
  entryType.async = function (this: ZipObject, type: string, ...rest: unknown[]) {
    const answer = own.call(this, type, ...rest);
    if (type === "string") {
      void answer.then(
        (text) => {
          if (typeof text !== "string") return;
          names.set(text, this.name);
          names.set(text.replace(/<[?].*[?]>/, "").replace(/^\uFEFF/, ""), this.name);
        },
        () => {},
      );
    }
    return answer;
  };
  return {
    partOf: (text) => names.get(text),
    restore: () => {
      entryType.async = own;
    },
  };
}

/**
 * The failure of a part the XML reader refused, worded as the structured view words its refusals
 * (the page's reader says where it stopped in English, "error on line 3 at column 7", or as "3:7").
 */
export function partFailure(part: string, readerText: string): string {
  const place = /line (\d+) at column (\d+)/.exec(readerText) ?? /(\d+):(\d+)/.exec(readerText);
  return `部件 ${part} 无法读取：XML 格式错误${place ? `（第 ${place[1]} 行，第 ${place[2]} 列）` : ""}`;
}

/** The XML reader's complaint about a parsed text, or null when it read the text. */
const readerError = (parsed: globalThis.Document): string | null => {
  const error = parsed.getElementsByTagName("parsererror")[0];
  return error ? (error.textContent ?? "") : null;
};

/**
 * Has the zip reader answer the main part's text read ahead instead of inflating the part itself,
 * for an entry of the same name, checksum and sizes (so the same bytes, whichever package it is in).
 * Answers the function that puts the reader back.
 */
async function answerMainPartAhead(ahead: MainPartCut): Promise<() => void> {
  const entryType = await zipEntryType();
  const own = entryType.async;
  const { name, crc32, stored, size } = ahead.entry;
  entryType.async = function (this: ZipObject, type: string, ...rest: unknown[]) {
    const data = this._data;
    // The zip reader keeps the checksum as a signed number.
    const sameBytes =
      typeof data?.crc32 === "number" &&
      data.crc32 >>> 0 === crc32 &&
      data.compressedSize === stored &&
      data.uncompressedSize === size;
    if (type === "string" && this.name === name && sameBytes) {
      return Promise.resolve(ahead.text);
    }
    return own.call(this, type, ...rest);
  };
  return () => {
    entryType.async = own;
  };
}

/**
 * Reads the package's main part and sets its body aside in a worker, when the part is large; null
 * when it is small, cannot be found, or no worker can be had (the cut is then made in the parse).
 */
async function cutMainPartAhead(bytes: Uint8Array): Promise<MainPartCut | null> {
  try {
    const entries = zipEntries(bytes);
    const relationships = entries?.get("_rels/.rels");
    const relationshipBytes = relationships && (await inflateEntry(relationships));
    const name = relationshipBytes && mainPartName(new TextDecoder().decode(relationshipBytes));
    const main = name ? entries!.get(name) : undefined;
    if (!main || main.size <= MAIN_PART_AHEAD_BYTES || typeof Worker === "undefined") return null;
    const worker = startCutWorker();
    if (!worker) return null;
    const serial = ++cutSerial;
    const answer = new Promise<CutAnswer | null>((resolve) => cutAnswers.set(serial, resolve));
    worker.postMessage({ serial, method: main.method, data: main.data.slice() });
    const read = await answer;
    return read && { entry: main, ...read };
  } catch {
    return null;
  }
}

/**
 * Parses the package with the body of its main part set aside: the library reads the main part's
 * XML and the model of every body element in one go, which for a long document held the window for
 * most of a second, so the library is given the part with an empty body, and the body's text is read
 * afterwards piece by piece (`readBodyInSteps`).
 */
async function parseWithBodyAside(
  docx: Docx,
  bytes: Uint8Array,
  options: Options,
): Promise<{ document: WordDocumentModel; aside: BodyAside | null }> {
  const ahead = await cutMainPartAhead(bytes);
  const run = async () => {
    const restoreZip = ahead ? await answerMainPartAhead(ahead).catch(() => () => {}) : () => {};
    const parts = await notePartNames().catch(() => ({ partOf: () => undefined, restore: () => {} }));
    const Real = PageDOMParser!;
    let aside: BodyAside | null = null;
    class SettingBodyAside extends Real {
      parseFromString(text: string, type: DOMParserSupportedType): globalThis.Document {
        const cut = aside ? null : ahead && text === ahead.text ? ahead.cut : setBodyAside(text);
        if (cut) aside = cut.aside;
        const parsed = super.parseFromString(cut ? cut.stub : text, type);
        const error = readerError(parsed);
        const part = error === null ? undefined : parts.partOf(text);
        if (part !== undefined) throw partFailure(part, error!);
        return parsed;
      }
    }
    window.DOMParser = SettingBodyAside;
    try {
      const document = (await docx.parseAsync(bytes, options)) as WordDocumentModel;
      return { document, aside: aside as BodyAside | null };
    } finally {
      window.DOMParser = Real;
      parts.restore();
      restoreZip();
    }
  };
  const result = parsing.then(run, run);
  parsing = result.catch(() => {});
  return result;
}

/** Reads the body set aside into the document's model, piece by piece in steps. */
async function readBodyInSteps(document: WordDocumentModel, aside: BodyAside, control: StepControl): Promise<boolean> {
  const parser = (document.documentPart as unknown as { _documentParser?: DocumentParser })._documentParser;
  if (!parser || typeof parser.parseBodyElements !== "function") return false;
  const children: BodyElement[] = [];
  const pacer = new Pacer({ ...control, settle: undefined });
  for (const piece of aside.pieces) {
    const xml = new PageDOMParser!().parseFromString(aside.open + piece + aside.close, "application/xml");
    const error = readerError(xml);
    // Where the reader stopped in a piece is not a place in the part.
    if (error !== null) throw partFailure((document.documentPart as { path?: string }).path ?? "word/document.xml", "");
    const body = Array.from(xml.documentElement.children).find((child) => child.localName === "body");
    if (body) children.push(...parser.parseBodyElements(body));
    await pacer.next();
  }
  document.documentPart.body.children = children;
  return true;
}

// Pictures above this size are not given their own data URL: the web view parses an image's address
// on the page's thread, and the address of a 19 MB picture (25 million characters) held it for most of
// a second, as did inflating and decoding such a picture there. Such a picture is inflated, decoded and
// scaled to the size it is shown at (twice the screen's pixels, so it stays sharp when zoomed in) by a
// worker, and given a data URL of that size.
export const LARGE_PICTURE_BYTES = 1024 * 1024;
// A transparent 1x1 picture that holds the place of a large one until it is drawn.
const PLACEHOLDER = "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7#lk-picture-";
// The longest side of a large picture whose shown size the layout does not fix.
const UNSIZED_PICTURE_PIXELS = 2048;

// The zip reader's record of a package entry, as far as it is read here.
interface ZipEntryData {
  uncompressedSize?: unknown;
  compressedContent?: unknown;
  compression?: { magic?: unknown };
}
interface PictureModel {
  loadDocumentImage?(id: string, part?: unknown): Promise<string | null>;
  getPathById?(part: unknown, id: string): string | null;
  documentPart?: unknown;
  _package?: { get(path: string): { _data?: ZipEntryData } | undefined };
}
interface LargePicture {
  stored: Uint8Array;
  deflated: boolean;
}

/** Gives each large picture of the document a numbered placeholder instead of the library's data URL. */
function setLargePicturesAside(document: WordDocumentModel): LargePicture[] {
  const large: LargePicture[] = [];
  const model = document as unknown as PictureModel;
  const own = model.loadDocumentImage?.bind(document);
  if (!own || typeof model.getPathById !== "function") return large;
  model.loadDocumentImage = async (id, part) => {
    const path = model.getPathById!(part ?? model.documentPart, id);
    const data = path ? model._package?.get(path)?._data : undefined;
    const stored = data?.compressedContent;
    const method = data?.compression?.magic;
    if (
      typeof data?.uncompressedSize !== "number" ||
      data.uncompressedSize <= LARGE_PICTURE_BYTES ||
      !(stored instanceof Uint8Array) ||
      (method !== "\x00\x00" && method !== "\x08\x00")
    ) {
      return own(id, part);
    }
    large.push({ stored, deflated: method === "\x08\x00" });
    return PLACEHOLDER + (large.length - 1);
  };
  return large;
}

// The worker: inflates, decodes and scales one picture, answering a PNG of the given size.
const PICTURE_WORKER = `onmessage = async (event) => {
  const { id, bytes, deflated, width, height, longest } = event.data;
  try {
    let blob = new Blob([bytes]);
    if (deflated) blob = await new Response(blob.stream().pipeThrough(new DecompressionStream("deflate-raw"))).blob();
    const bitmap = await createImageBitmap(blob);
    let w = width, h = height;
    if (!w || !h) {
      const shrink = Math.min(1, longest / Math.max(bitmap.width, bitmap.height));
      w = Math.round(bitmap.width * shrink);
      h = Math.round(bitmap.height * shrink);
    }
    w = Math.max(1, Math.min(w, bitmap.width));
    h = Math.max(1, Math.min(h, bitmap.height));
    const canvas = new OffscreenCanvas(w, h);
    canvas.getContext("2d").drawImage(bitmap, 0, 0, w, h);
    bitmap.close();
    postMessage({ id, png: await canvas.convertToBlob({ type: "image/png" }) });
  } catch (error) {
    postMessage({ id, error: String(error) });
  }
};`;

let pictureWorker: Worker | null = null;
let pictureSerial = 0;
const pictureAnswers = new Map<number, (png: Blob | null) => void>();

function scaledPicture(picture: LargePicture, width: number, height: number): Promise<Blob | null> {
  if (!pictureWorker) {
    pictureWorker = new Worker(URL.createObjectURL(new Blob([PICTURE_WORKER], { type: "text/javascript" })));
    pictureWorker.onmessage = (event: MessageEvent<{ id: number; png?: Blob }>) => {
      pictureAnswers.get(event.data.id)?.(event.data.png ?? null);
      pictureAnswers.delete(event.data.id);
    };
  }
  const id = ++pictureSerial;
  const answer = new Promise<Blob | null>((resolve) => pictureAnswers.set(id, resolve));
  // The picture's own bytes, handed over rather than copied: the entry is a view on the whole
  // package, and posting the view had the page's thread serialise all of the package's bytes.
  const bytes = picture.stored.slice();
  pictureWorker.postMessage({ id, bytes, deflated: picture.deflated, width, height, longest: UNSIZED_PICTURE_PIXELS }, [
    bytes.buffer,
  ]);
  return answer;
}

const dataUrlOf = (blob: Blob): Promise<string> =>
  new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });

/** Gives each placeholder image its picture, at the size it is shown. */
async function drawLargePictures(container: HTMLElement, large: LargePicture[]): Promise<void> {
  if (large.length === 0) return;
  for (const image of Array.from(container.querySelectorAll("img"))) {
    const src = image.getAttribute("src") ?? "";
    if (!src.startsWith(PLACEHOLDER)) continue;
    const picture = large[Number(src.slice(PLACEHOLDER.length))];
    if (!picture) continue;
    const box = image.getBoundingClientRect();
    const scale = 2 * (image.ownerDocument.defaultView?.devicePixelRatio || 1);
    try {
      const png = await scaledPicture(picture, Math.ceil(box.width * scale), Math.ceil(box.height * scale));
      // Not a picture the web view can decode: the place stays empty, as a broken picture's would.
      if (png) image.src = await dataUrlOf(png);
    } catch {
      // No worker to be had: the place stays empty.
    }
  }
}

const keyById = <T extends { id: string }>(items: T[]): Record<string, T> =>
  Object.fromEntries(items.map((item) => [item.id, item]));

/**
 * Renders `bytes` into `container` as the library's `renderAsync` does (styles and the wrapped
 * pages; no separate style container), in steps. Resolves once every page is in the document; the
 * pictures may still be loading then, and `pictures` settles when they have all been given theirs.
 * Rejects with `RENDER_STOPPED` when `control.stopped()` turns true between steps.
 */
export async function renderInSteps(
  docx: Docx,
  bytes: Uint8Array,
  container: HTMLElement,
  userOptions: Partial<Options>,
  control: StepControl,
): Promise<{ pictures: Promise<unknown> }> {
  const options: Options = { ...docx.defaultOptions, ...userOptions };
  const check = () => {
    if (control.stopped()) throw RENDER_STOPPED;
  };
  const Renderer = rendererClassOf(docx);
  if (!Renderer) {
    // Another version of the library, whose renderer cannot be made to write safe CSS: the document
    // is not drawn rather than drawn with the package's names and values in its style sheets.
    throw new Error("the layout library's renderer was not found");
  }
  const parsed = await parseWithBodyAside(docx, bytes, options);
  let document = parsed.document;
  check();
  await control.pause();
  check();
  if (parsed.aside && !(await readBodyInSteps(document, parsed.aside, control))) {
    // A library that reads its model otherwise: the package is read again with its body in place.
    document = (await docx.parseAsync(bytes, options)) as WordDocumentModel;
    check();
  }

  const large = setLargePicturesAside(document);
  const r = new Renderer();
  r.document = document;
  r.options = options;
  r.className = options.className;
  r.rootSelector = options.inWrapper ? `.${options.className}-wrapper` : ":root";
  r.h = options.h;
  r.styleMap = null;
  r.tasks = [];
  makeRendererSafe(r);
  const head: Node[] = [...r.renderDefaultStyle()];
  if (document.themePart) head.push(...r.renderTheme(document.themePart));
  if (document.stylesPart != null) {
    r.styleMap = r.processStyles(document.stylesPart.styles);
    head.push(...r.renderStyles(document.stylesPart.styles));
  }
  if (document.numberingPart) {
    r.prodessNumberings(document.numberingPart.domNumberings);
    head.push(...(await r.renderNumbering(document.numberingPart.domNumberings)));
  }
  if (document.footnotesPart) r.footnoteMap = keyById(document.footnotesPart.notes);
  if (document.endnotesPart) r.endnoteMap = keyById(document.endnotesPart.notes);
  if (document.settingsPart) r.defaultTabSize = document.settingsPart.settings?.defaultTabStop;
  if (!options.ignoreFonts && document.fontTablePart) head.push(...(await r.renderFontTable(document.fontTablePart)));
  check();

  container.innerHTML = "";
  for (const node of head) container.appendChild(node);
  const pagesHolder = options.inWrapper ? r.renderWrapper([]) : container;
  if (pagesHolder !== container) container.appendChild(pagesHolder);

  // The pages, as the renderer's own section walk builds them, each attached as soon as it starts.
  const body = document.documentPart.body;
  r.processElement(body);
  const pages = r.groupByPageBreaks(r.splitBySection(body.children ?? [], body.props));
  const total = pages.reduce((n, page) => n + page.reduce((m, sect) => m + sect.elements.length, 0), 0);
  let done = 0;
  const pacer = new Pacer({
    ...control,
    settle: () => {
      control.progress?.(total ? done / total : 1);
      void container.getBoundingClientRect();
      control.settle?.();
    },
  });
  let previous: unknown = null;
  for (let i = 0; i < pages.length; i++) {
    r.currentFootnoteIds = [];
    let props = pages[i][0].sectProps!;
    const page = r.createPageElement(options.className, props, body.cssStyle);
    if (options.renderHeaders) r.renderHeaderFooter(props.headerRefs, props, i, previous != props, page);
    pagesHolder.appendChild(page);
    for (const sect of pages[i]) {
      const content = r.createSectionContent(sect.sectProps);
      page.appendChild(content);
      for (const element of sect.elements) {
        r.renderElements([element], content);
        done++;
        await pacer.next();
      }
      props = sect.sectProps!;
    }
    if (options.renderFootnotes) {
      const notes = r.renderNotes(r.currentFootnoteIds, r.footnoteMap);
      if (notes) page.appendChild(notes);
    }
    if (options.renderEndnotes && i === pages.length - 1) {
      const notes = r.renderNotes(r.currentEndnoteIds, r.endnoteMap);
      if (notes) page.appendChild(notes);
    }
    if (options.renderFooters) r.renderHeaderFooter(props.footerRefs, props, i, previous != props, page);
    previous = props;
  }
  for (const task of r.postRenderTasks as (() => void)[]) task();
  r.refreshTabStops();
  control.progress?.(1);
  return {
    pictures: Promise.allSettled(r.tasks as Promise<unknown>[]).then(() =>
      control.stopped() ? undefined : drawLargePictures(container, large),
    ),
  };
}
