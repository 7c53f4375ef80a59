// The host's dialog service: open and save file dialogs, message boxes and yes/no questions.
import { hostRequest } from "./host";
import { escapedFolderOf, isEscapedPath } from "./pagePath";

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenFileOptions {
  multiple: boolean;
  filters?: FileFilter[];
  title?: string;
}

export interface SaveFileOptions {
  defaultPath?: string;
  filters?: FileFilter[];
}

export interface AskOptions {
  title: string;
  kind: "warning" | "info" | "error";
  okLabel: string;
  cancelLabel: string;
  /** The button Enter chooses and the focus starts on. */
  defaultButton: "ok" | "cancel";
}

/** A path, or null when the user cancels. */
export async function openFileDialog(options: OpenFileOptions): Promise<string | null> {
  const answer = await hostRequest<unknown>("dialog.open", {
    multiple: options.multiple,
    filters: options.filters ?? [],
    title: options.title ?? null,
  });
  return typeof answer === "string" ? answer : null;
}

/** A path, or null when the user cancels. */
export async function saveFileDialog(options: SaveFileOptions): Promise<string | null> {
  const answer = await hostRequest<unknown>("dialog.save", {
    defaultPath: options.defaultPath ?? null,
    filters: options.filters ?? [],
  });
  return typeof answer === "string" && answer !== "" ? answer : null;
}

/**
 * The folder of an absolute path ("/" for a file at the root), or null for a relative or empty one.
 * A path given in its escaped form (bytes that are not UTF-8) has its folder in the form the host
 * takes back.
 */
export function folderOf(path: string | null | undefined): string | null {
  if (!path) return null;
  const escaped = escapedFolderOf(path);
  if (escaped !== null) return escaped;
  if (!path.startsWith("/")) return null;
  const cut = path.replace(/\/+$/, "").lastIndexOf("/");
  return cut <= 0 ? "/" : path.slice(0, cut);
}

/**
 * The save dialog opened in the folder of the file an export comes from, proposing `name` there; with
 * no such file (or a relative path) the dialog proposes the name alone. A path, or null on cancel.
 */
export function saveDialogNear(
  sourcePath: string | null | undefined,
  name: string,
  filters?: FileFilter[],
): Promise<string | null> {
  const folder = folderOf(sourcePath);
  // Inside an escaped folder the name is escaped too, so the address spells it exactly.
  const named = folder !== null && isEscapedPath(folder) ? encodeURIComponent(name) : name;
  const defaultPath = folder === null ? name : `${folder === "/" ? "" : folder}/${named}`;
  return saveFileDialog({ defaultPath, filters });
}

/** The host's message box; answers the label of the button chosen. */
export async function messageDialog(message: string, options: AskOptions): Promise<string> {
  const answer = await hostRequest<unknown>("dialog.message", {
    message,
    title: options.title,
    kind: options.kind,
    okLabel: options.okLabel,
    cancelLabel: options.cancelLabel,
    defaultButton: options.defaultButton,
  });
  return typeof answer === "string" ? answer : "";
}

/** True exactly when the user chose the OK button. */
export async function askDialog(message: string, options: AskOptions): Promise<boolean> {
  return (await messageDialog(message, options)) === options.okLabel;
}
