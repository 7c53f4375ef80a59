// The layout library's renderer, made to write nothing of a package into the preview's CSS but inert
// names and values.
//
// The library spells a style id as a class name by replacing only blanks and dots, and writes
// numbering ids, numbering texts and the package's colours, fonts and lengths into its style sheets
// as they stand: a style id such as `x{}[data-lk-status]{background:none!important}x{` became a rule
// of the document's own that hid the comparison's marks, and `url(...)` values reached the sheet.
// The renderer's own methods that turn those into CSS are replaced on the one renderer a preview
// uses: every name becomes `cssName` of itself, every value is kept only when inert, and numbering
// texts are written as escaped strings. Honest documents come out as the library writes them.
import {
  cssName,
  cssString,
  inertDeclarations,
  isDataUrl,
  isInertDeclaration,
  isInertValue,
  styleClassName,
} from "../../../engines/word/previewCss";

type Values = Record<string, unknown>;

interface VmlElement {
  attrs?: Record<string, unknown>;
  [field: string]: unknown;
}

/** The renderer's methods replaced here, as the library has them. */
export interface CssWritingRenderer {
  className: string;
  document: unknown;
  h: (element: never) => Node;
  processStyleName(name: string | null | undefined): string;
  numberingClass(id: unknown, level: unknown): string;
  numberingCounter(id: unknown, level: unknown): string;
  levelTextToContent(text: string, suffix: unknown, id: unknown, format: unknown): string;
  styleToString(selectors: string, values: Values, cssText?: string | null): string;
  renderVmlChildElement(element: VmlElement): Element;
}

export const CSS_WRITING_METHODS = [
  "processStyleName",
  "numberingClass",
  "numberingCounter",
  "levelTextToContent",
  "styleToString",
  "renderVmlChildElement",
];

// What the library appends to a numbering text for the space after the number.
const NUMBER_SUFFIX: Record<string, string> = { tab: "\\9", space: "\\a0" };

interface BulletNumbering {
  bullet?: { src?: unknown; [field: string]: unknown } | null;
}
interface NumberingModel {
  numberingPart?: { domNumberings?: BulletNumbering[] };
  loadNumberingImage?(id: unknown): Promise<unknown>;
}

/**
 * Picture bullets: the library names a custom property after the picture's relationship id and sets
 * it to `url(` the picture's data `)`. The id is made a safe name (the picture is still looked up by
 * the id as written), and only a data URL is let into the sheet.
 */
function guardBulletPictures(document: NumberingModel) {
  const numberings = document.numberingPart?.domNumberings;
  const load = document.loadNumberingImage?.bind(document);
  if (!Array.isArray(numberings) || !load) return;
  const written = new Map<string, unknown>();
  for (const numbering of numberings) {
    if (!numbering.bullet) continue;
    const name = cssName(String(numbering.bullet.src));
    if (!written.has(name)) written.set(name, numbering.bullet.src);
    numbering.bullet = { ...numbering.bullet, src: name };
  }
  document.loadNumberingImage = async (id) => {
    const url = await load(written.has(String(id)) ? written.get(String(id)) : id);
    if (typeof url !== "string" || !isDataUrl(url)) throw new Error("a bullet picture that is not a data URL");
    return url;
  };
}

/** Installs the safe methods on `renderer`, whose `document` is the model about to be rendered. */
export function makeRendererSafe(renderer: CssWritingRenderer) {
  const r = renderer;
  const ownStyleToString = r.styleToString.bind(r);
  const ownVmlChild = r.renderVmlChildElement.bind(r);
  const ownH = r.h as (element: unknown) => Node;

  r.processStyleName = (name) => (name ? `${r.className}_${styleClassName(String(name))}` : r.className);
  r.numberingClass = (id, level) => `${r.className}-num-${cssName(String(id))}-${cssName(String(level))}`;
  r.numberingCounter = r.numberingClass;
  r.levelTextToContent = (text, suffix, id, format) => {
    // As the library writes it, "%1." as `"" counter(…) "."`, with the text between the numbers
    // escaped: a quote in it no longer ends the string.
    const literal = (piece: string) => cssString(piece).slice(1, -1);
    let content = "";
    let last = 0;
    for (const match of text.matchAll(/%\d*/g)) {
      const level = parseInt(match[0].substring(1), 10) - 1;
      content += `${literal(text.slice(last, match.index))}"counter(${r.numberingCounter(id, level)}, ${String(format)})"`;
      last = match.index + match[0].length;
    }
    const after = typeof suffix === "string" && Object.hasOwn(NUMBER_SUFFIX, suffix) ? NUMBER_SUFFIX[suffix] : "";
    return `"${content}${literal(text.slice(last))}${after}"`;
  };
  r.styleToString = (selectors, values, cssText = null) => {
    const kept: Values = {};
    for (const key in values) {
      if (key.startsWith("$") || isInertDeclaration(key, `${values[key]}`)) kept[key] = values[key];
    }
    return ownStyleToString(selectors, kept, cssText ? inertDeclarations(cssText) : cssText);
  };
  // Shapes: their style attribute and paint attributes come from the package as written.
  r.renderVmlChildElement = (element) => {
    const attrs = Object.fromEntries(
      Object.entries(element.attrs ?? {}).filter(
        ([, value]) => !/[()\\]/.test(String(value)) || isInertValue(String(value)),
      ),
    );
    return ownVmlChild({ ...element, attrs });
  };
  r.h = (element) => {
    const style = (element as { style?: unknown } | null)?.style;
    return ownH(typeof style === "string" ? { ...(element as object), style: inertDeclarations(style) } : element);
  };
  guardBulletPictures(r.document as NumberingModel);
}
