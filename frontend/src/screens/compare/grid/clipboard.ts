// Writing text to the system clipboard when the text only arrives after an awaited answer.
// WebKitGTK refuses a plain writeText once the copy gesture's turn has ended, so the write is started
// within the gesture with a clipboard item whose content is the promise of the text; where clipboard
// items are missing, writeText is called once the text is there.

/** Resolves once `text` is on the clipboard; rejects with the text's own failure or the clipboard's. */
export async function writeClipboardText(text: Promise<string>): Promise<void> {
  const clipboard = typeof navigator !== "undefined" ? navigator.clipboard : undefined;
  if (!clipboard) {
    await text;
    throw "系统剪贴板不可用";
  }
  if (typeof ClipboardItem !== "undefined" && typeof clipboard.write === "function") {
    // Keep the text's own failure: the clipboard reports it only as a generic rejection.
    let failure: { error: unknown } | null = null;
    const blob = text.then(
      (t) => new Blob([t], { type: "text/plain" }),
      (error) => {
        failure = { error };
        throw error;
      },
    );
    try {
      await clipboard.write([new ClipboardItem({ "text/plain": blob })]);
    } catch (error) {
      await blob.catch(() => undefined);
      throw failure ? (failure as { error: unknown }).error : error;
    }
    return;
  }
  await clipboard.writeText(await text);
}
