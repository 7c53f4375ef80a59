// The frame a layout preview renders into, and the preview's own styles inside it. The frame may run
// no script and load nothing from outside: pictures only as data URLs, styles only inline, no fonts.

export const PREVIEW_SHELL =
  '<!doctype html><html><head><meta charset="utf-8">' +
  "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src 'none'\">" +
  "<style>body{margin:0;background:#eee}a{pointer-events:none}</style></head>" +
  '<body><div id="document"></div></body></html>';

// The preview's own rules sit in a cascade layer declared before anything of the document's, and
// every declaration in them is important: an important declaration of the first layer outranks any
// rule of any style sheet after it, whatever its selector, so nothing a document's styles hold can
// change how a mark, a detail or a gap looks or whether it shows.
const layered = (rules: string) => `@layer lk-marks{${rules}}`;

/**
 * The preview's style sheets, [marks, details, gaps], with the page's design tokens written in (the
 * frame cannot see them): the status colours and the current outline, the changed characters, and
 * the gaps and spacers that keep two previews in step.
 */
export function tokenStyles(): string[] {
  const root = getComputedStyle(document.documentElement);
  const token = (name: string) => root.getPropertyValue(name).trim();
  const focus = token("--lk-focus");
  return [
    `[data-lk-status]{box-shadow:inset 4px 0 0 ${focus}!important}` +
      `[data-lk-status="新增"]{background:${token("--lk-added-bg")}!important}` +
      `[data-lk-status="删除"]{background:${token("--lk-deleted-bg")}!important}` +
      `[data-lk-status="修改"]{background:${token("--lk-changed-bg")}!important}` +
      `[data-lk-current]{outline:2px solid ${focus}!important;outline-offset:-2px!important}`,
    `mark[data-lk-detail]{color:${token("--lk-text-danger")}!important;background:transparent!important;` +
      `font:inherit!important;text-decoration:underline dotted!important;text-underline-offset:2px!important}`,
    `.lk-alignment-gap{box-sizing:border-box!important;display:flow-root!important;clear:both!important;margin:0!important;` +
      `padding:0!important;overflow:hidden!important;white-space:nowrap!important;font:11px sans-serif!important;` +
      `color:${token("--lk-text-muted")}!important;` +
      `background:repeating-linear-gradient(135deg,transparent 0 5px,${token("--lk-border-soft")} 5px 6px)!important;` +
      `border-left:1px dashed ${token("--lk-border")}!important;border-right:1px dashed ${token("--lk-border")}!important}`,
  ].map(layered);
}

// Time of one step of work, its layout included, before the window gets its turn: well below the
// 200 ms that a user notices as a frozen window, and long enough that the pauses do not slow a large
// document down much.
export const STEP_BUDGET_MS = 60;
