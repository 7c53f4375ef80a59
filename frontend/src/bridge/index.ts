// Everything of the desktop host that the screens use.
export { invoke, isDesktopHost, errorText, BROWSER_REFUSAL } from "./host";
export { openFileDialog, saveFileDialog, saveDialogNear, folderOf, messageDialog, askDialog } from "./dialogs";
export type { FileFilter, OpenFileOptions, SaveFileOptions, AskOptions } from "./dialogs";
export { currentWindow, currentWebview, destroyWindow } from "./window";
export { isEscapedPath, shownPath } from "./pagePath";
export type { CloseRequest, CloseRequestHandler, FileDropEvent, WindowHandle, WebviewHandle } from "./window";
export * as commands from "./commands";
export type * from "./records";
