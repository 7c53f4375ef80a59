// What of a Word package may reach the layout preview's CSS. The layout library writes names it
// takes from the package (style ids, numbering ids, picture ids) into selectors and class names, and
// values it takes from the package (colours, fonts, lengths, numbering texts) into declarations. A
// name here comes out as an identifier that can form no selector or rule of its own; a value comes
// out only when it is a plain value that loads nothing, and is otherwise left out.

// Characters a name keeps as they are: letters and digits of any script, "-" and "_". Everything
// else (braces, quotes, back slashes, blanks, brackets, slashes) is spelt as its code in hex.
const NAME_CHARACTER = /^[\p{L}\p{N}\p{M}_-]$/u;

/** `text` as a CSS identifier fragment that holds nothing but identifier characters. */
export function cssName(text: string): string {
  let out = "";
  for (const character of text) {
    out += NAME_CHARACTER.test(character) ? character : `_${character.codePointAt(0)!.toString(16)}_`;
  }
  return out;
}

/**
 * A style id as a class name fragment: spelt as the layout library spells it (blanks and dots as
 * "-", "&" as "and", lower case), so honest documents keep their class names, then made safe.
 */
export function styleClassName(styleId: string): string {
  return cssName(styleId.replace(/[ .]+/g, "-").replace(/[&]+/g, "and").toLowerCase());
}

/** `text` as a CSS string literal: quotes, back slashes, line breaks and control characters escaped. */
export function cssString(text: string): string {
  let out = "";
  for (const character of text) {
    const code = character.codePointAt(0)!;
    out +=
      character === '"' || character === "\\" || code < 0x20 || code === 0x7f ? `\\${code.toString(16)} ` : character;
  }
  return `"${out}"`;
}

// Functions a value may call: none of them loads anything.
const VALUE_FUNCTIONS = new Set(["calc", "var", "counter", "counters", "rgb", "rgba", "hsl", "hsla"]);
// Characters a value may hold outside strings and function calls.
const VALUE_CHARACTER = /^[\p{L}\p{N}\p{M} _#%.,+*/-]$/u;

/**
 * True when `value` is a plain declaration value: words, numbers, colours, lists, strings that are
 * closed on their line, and calls of the functions above; no ";", braces, "!", "@", "<", ">", back
 * slash outside a string, comment, or any other function (url( and its kin above all).
 */
export function isInertValue(value: string): boolean {
  let depth = 0;
  for (let i = 0; i < value.length; i++) {
    const character = value[i];
    if (character === '"' || character === "'") {
      let j = i + 1;
      for (; j < value.length && value[j] !== character; j++) {
        if (value[j] === "\n" || value[j] === "\r" || value[j] === "\f") return false;
        if (value[j] === "\\") {
          j++;
          if (j >= value.length || value[j] === "\n" || value[j] === "\r" || value[j] === "\f") return false;
        }
      }
      if (j >= value.length) return false;
      i = j;
    } else if (character === "(") {
      const name = /[A-Za-z0-9_-]*$/.exec(value.slice(0, i))![0].toLowerCase();
      if (!VALUE_FUNCTIONS.has(name)) return false;
      depth++;
    } else if (character === ")") {
      if (--depth < 0) return false;
    } else if ((character === "/" && value[i + 1] === "*") || !VALUE_CHARACTER.test(character)) {
      return false;
    }
  }
  return depth === 0;
}

// A property name: a word, or a custom property.
const PROPERTY = /^-{0,2}[A-Za-z_][A-Za-z0-9_-]*$/;

/** True when `name: value` is a declaration that can do no more than set that property. */
export function isInertDeclaration(name: string, value: string): boolean {
  return PROPERTY.test(name) && isInertValue(value);
}

/**
 * A declaration list written in the package (a shape's style attribute): as it stands when every
 * declaration in it is inert, else only its inert declarations.
 */
export function inertDeclarations(text: string): string {
  const parts = text.split(";");
  const kept = parts.filter((part) => {
    if (part.trim() === "") return true;
    const colon = part.indexOf(":");
    return colon > 0 && isInertDeclaration(part.slice(0, colon).trim(), part.slice(colon + 1).trim());
  });
  return kept.length === parts.length ? text : kept.filter((part) => part.trim() !== "").join(";");
}

/** True for a data URL of Base64 bytes: the only address the preview lets into a style sheet. */
export function isDataUrl(text: string): boolean {
  return /^data:[A-Za-z0-9.+-]+\/[A-Za-z0-9.+-]+;base64,[A-Za-z0-9+/=]*$/.test(text);
}
