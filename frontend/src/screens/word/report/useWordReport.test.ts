import { beforeEach, describe, expect, test, vi } from "vitest";
import { docAt, pairsOf, storeInScope } from "../wordTesting";
import { useWordReport } from "./useWordReport";

const host = vi.hoisted(() => ({ saveDialogNear: vi.fn(), textWrite: vi.fn(), exportTables: vi.fn() }));

vi.mock("../../../bridge", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../../bridge")>()),
  commands: { textWrite: host.textWrite, exportTables: host.exportTables },
  saveDialogNear: host.saveDialogNear,
}));

function report() {
  const { store, run } = storeInScope();
  store.setDocument("left", docAt("/docs/左.docx", [], ["批注未比较"]));
  store.setDocument("right", docAt("/docs/右.docx"));
  store.setPairs(pairsOf("相同", "修改", "新增"));
  return { store, ...run(() => useWordReport(store)) };
}

beforeEach(() => {
  vi.clearAllMocks();
  host.textWrite.mockResolvedValue(null);
  host.exportTables.mockResolvedValue(null);
});

describe("useWordReport", () => {
  test("HTML: proposed beside the left document, written as a new UTF-8 file with the changed pairs and the scope", async () => {
    const r = report();
    host.saveDialogNear.mockResolvedValue("/out/报告.html");
    r.store.errorText.value = "早先的失败";
    await r.exportWordReport(true);
    expect(host.saveDialogNear).toHaveBeenCalledWith("/docs/左.docx", "Word差异报告.html", [
      { name: "差异报告", extensions: ["html"] },
    ]);
    const written = host.textWrite.mock.calls[0][0];
    expect(written).toMatchObject({ path: "/out/报告.html", encoding: "UTF-8", bom: false, fingerprint: null });
    expect(written.text).toContain('<td style="white-space:pre-wrap">批注未比较</td>');
    expect(written.text.split("<tr>").length - 1).toBe(6 + 1 + 2);
    expect(r.store.errorText.value).toBe("");
    expect(r.store.busy.value).toBe(false);
  });

  test("xlsx: both documents' paths as sources, the list of changes and the scope as two sheets", async () => {
    const r = report();
    r.store.setDocuments({ left: null, right: r.store.documents.value.right });
    r.store.setPairs(pairsOf("新增"));
    host.saveDialogNear.mockResolvedValue("/out/报告.xlsx");
    await r.exportWordReport(false);
    expect(host.saveDialogNear).toHaveBeenCalledWith("/docs/右.docx", "Word差异报告.xlsx", [
      { name: "差异报告", extensions: ["xlsx"] },
    ]);
    const { path, sources, sheets } = host.exportTables.mock.calls[0][0];
    expect([path, sources, sheets.map((sheet: { name: string }) => sheet.name)]).toEqual([
      "/out/报告.xlsx",
      ["", "/docs/右.docx"],
      ["差异清单", "比较范围"],
    ]);
  });

  test("a cancelled dialog writes nothing and keeps the alert; a failing dialog or write is shown", async () => {
    const r = report();
    r.store.errorText.value = "早先的失败";
    host.saveDialogNear.mockResolvedValueOnce(null);
    await r.exportWordReport(true);
    expect(host.textWrite).not.toHaveBeenCalled();
    expect(r.store.errorText.value).toBe("早先的失败");
    host.saveDialogNear.mockRejectedValueOnce("对话框不可用");
    await r.exportWordReport(true);
    expect(r.store.errorText.value).toBe("对话框不可用");
    host.saveDialogNear.mockResolvedValueOnce("/out/报告.html");
    host.textWrite.mockRejectedValueOnce("文件已存在");
    await r.exportWordReport(true);
    expect(r.store.errorText.value).toBe("文件已存在");
  });

  test("the screen is busy while the report is written, and nothing is written while it is busy already", async () => {
    const r = report();
    let finish!: () => void;
    host.textWrite.mockImplementation(() => new Promise<void>((resolve) => (finish = resolve)));
    host.saveDialogNear.mockResolvedValue("/out/报告.html");
    const writing = r.exportWordReport(true);
    await vi.waitFor(() => expect(host.textWrite).toHaveBeenCalledTimes(1));
    expect(r.store.busy.value).toBe(true);
    await r.exportWordReport(false);
    expect(host.exportTables).not.toHaveBeenCalled();
    finish();
    await writing;
    expect(r.store.busy.value).toBe(false);
  });
});
