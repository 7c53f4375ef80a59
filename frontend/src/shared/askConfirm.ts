import { askDialog, type AskOptions } from "../bridge";

// Enter (and a first key press) answers with the button that changes nothing: a question that may
// throw work away must never lose it to a key pressed by habit. A caller whose OK button keeps
// everything says so.
export const ASK_DEFAULTS: Readonly<AskOptions> = {
  title: "确认",
  kind: "warning",
  okLabel: "是",
  cancelLabel: "否",
  defaultButton: "cancel",
};

/** The defaults with every option the caller gave in their place. */
export function askOptions(overrides: Partial<AskOptions> = {}): AskOptions {
  const options = { ...ASK_DEFAULTS };
  for (const key of Object.keys(options) as (keyof AskOptions)[]) {
    const value = overrides[key];
    if (value !== undefined) (options as Record<string, unknown>)[key] = value;
  }
  return options;
}

/** A yes/no question in the host's message box; true only when the OK button was chosen. */
export function askConfirm(message: string, overrides: Partial<AskOptions> = {}): Promise<boolean> {
  return askDialog(message, askOptions(overrides));
}
