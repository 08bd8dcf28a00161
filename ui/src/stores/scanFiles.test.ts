import { describe, expect, it, vi } from "vitest";
import type { Comparison } from "../api/types";
import { fakeHost, settle } from "../test/fakeHost";
import { changeLine, signedSize } from "../frame/ScanFiles";
import { createScanFilesStore, EXISTS_SUFFIX } from "./scanFiles";

function setup(agree = true) {
  const host = fakeHost();
  const shown = vi.fn(() => Promise.resolve());
  const ask = vi.fn(() => agree);
  return { host, shown, ask, store: createScanFilesStore(host.call, shown, ask) };
}

describe("scan files", () => {
  it("replaces an existing export only once the user agrees", async () => {
    for (const agree of [true, false]) {
      const { host, ask, store } = setup(agree);
      void store.exportScan("/tmp/s.json");
      host.take("export_scan").reject(`/tmp/s.json ${EXISTS_SUFFIX}`);
      await settle();
      expect(ask).toHaveBeenCalledWith("/tmp/s.json already exists. Replace it?");
      if (agree) {
        const again = host.take("export_scan");
        expect(again.args).toEqual({ path: "/tmp/s.json", overwrite: true });
        again.resolve(null);
        await settle();
        expect(store.state.message).toBe("Scan exported to /tmp/s.json");
      } else {
        expect(host.named("export_scan")).toHaveLength(0);
        expect(store.state.message).toBe("Export cancelled");
      }
    }
  });

  it("shows the host's reason when an export or an import fails, and never asks then", async () => {
    const { host, ask, store } = setup();
    void store.exportScan("/ro/s.json");
    host.take("export_scan").reject("cannot write the export to /ro/s.json: Permission denied");
    await settle();
    expect(ask).not.toHaveBeenCalled();
    expect(store.state.message).toBe("cannot write the export to /ro/s.json: Permission denied");
    void store.openScan("/x.json");
    host.take("import_scan").reject("Cannot import /x.json: at byte 3 (line 1, column 4): truncated");
    await settle();
    expect(store.state.message).toContain("at byte 3");
    expect(store.state.busy).toBe(false);
  });

  it("an opened scan becomes the page's result; a comparison is kept for the list", async () => {
    const { host, shown, store } = setup();
    void store.openScan("/s.json");
    host.take("import_scan").resolve(null);
    await settle();
    expect(shown).toHaveBeenCalledOnce();
    const comparison: Comparison = {
      bytes_before: 100,
      bytes_after: 5000,
      items_before: 3,
      items_after: 4,
      entries: [
        { path: "a/b/log", change: "grown", folder: false, bytes_before: 10, bytes_after: 4000, items_before: 1, items_after: 1 },
        { path: "gone", change: "removed", folder: false, bytes_before: 30, bytes_after: 0, items_before: 1, items_after: 0 },
      ],
    };
    void store.compareWith("/old.json");
    void store.compareWith("/ignored-while-busy.json");
    expect(host.sent("compare_scan")).toBe(1);
    const pending = host.take("compare_scan");
    expect(pending.args).toEqual({ path: "/old.json" });
    pending.resolve(comparison);
    await settle();
    expect(store.state.comparison?.entries.map((e) => e.path)).toEqual(["a/b/log", "gone"]);
    expect(store.state.comparedWith).toBe("/old.json");
    store.closeComparison();
    expect(store.state.comparison).toBeNull();
  });

  it("asks once per folder for the earlier records, and drops an answer that belongs to an earlier comparison", async () => {
    const { host, store } = setup();
    const empty: Comparison = { bytes_before: 0, bytes_after: 0, items_before: 0, items_after: 0, entries: [] };
    const compare = async (path: string) => {
      void store.compareWith(path);
      host.take("compare_scan").resolve(empty);
      await settle();
    };
    await store.loadBefore("/r");
    expect(host.sent("get_node_changes")).toBe(0); // nothing to compare with yet
    await compare("/one.json");
    void store.loadBefore("/r");
    void store.loadBefore("/r");
    expect(host.sent("get_node_changes")).toBe(1);
    const late = host.take("get_node_changes");
    await compare("/two.json");
    late.resolve({ found: false, disk_usage: true });
    await settle();
    expect(store.beforeOf("/r")).toBeUndefined();
    void store.loadBefore("/r");
    host.take("get_node_changes").resolve({ found: true, disk_usage: false, children: [] });
    await settle();
    expect(store.beforeOf("/r")).toEqual({ found: true, disk_usage: false, children: [] });
    store.closeComparison();
    expect(store.beforeOf("/r")).toBeUndefined();
  });

  it("words a change with its sign", () => {
    expect(signedSize(10, 4000)).toMatch(/^\+/);
    expect(signedSize(30, 0)).toMatch(/^-/);
    expect(changeLine({ path: "x", change: "removed", folder: false, bytes_before: 30, bytes_after: 0, items_before: 1, items_after: 0 })).toBe("removed -30 B");
  });
});
