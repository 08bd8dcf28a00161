// The page's size measure: one switch that every size, share, order and area follows.
import { afterEach, describe, expect, it } from "vitest";
import { createRoot, createMemo } from "solid-js";
import { App } from "../App";
import { groupTotals } from "../lib/filetypes";
import { reportRows } from "../lib/reportTable";
import { largestFirst, setSizeMode, sizeMode, sizeOf, type SizeMode } from "../lib/sizes";
import { layoutRings } from "../lib/sunburst";
import { layoutTreemap } from "../lib/treemap";
import { PREFS_KEY } from "../stores/prefs";
import { browse } from "../test/browse";
import { node, settle } from "../test/fakeHost";
import { componentHarness, fakeLayout } from "../test/mount";
import { REPORT_ROW_HEIGHT } from "./Report";

// Host order is largest apparent size first. On disk the sparse image is small and the
// folder of many small files and the small text file (a whole block each) are large.
const SPARSE = node("/d/sparse.img", { node_type: "File", size: 10_000, allocated: 4096, child_count: 0 });
const PHOTOS = node("/d/photos", { size: 900, allocated: 12_288, item_count: 4, child_count: 0 });
const NOTE = node("/d/note.txt", { node_type: "File", size: 100, allocated: 8192, child_count: 0 });
const ROOT = node("/d", { size: 11_000, allocated: 28_672, item_count: 6, child_count: 3 });
const KIDS = [SPARSE, PHOTOS, NOTE];

afterEach(() => setSizeMode("apparent"));

describe("sizeOf", () => {
  it.each<[SizeMode, { size: number; allocated?: number | null }, number]>([
    ["apparent", { size: 10, allocated: 4096 }, 10],
    ["allocated", { size: 10, allocated: 4096 }, 4096],
    ["allocated", { size: 10, allocated: 0 }, 0],
    // An older host that sends no allocated size: its entries keep their apparent size.
    ["allocated", { size: 10 }, 10],
    ["allocated", { size: 10, allocated: null }, 10],
  ])("in %s mode reads %j as %d", (mode, item, expected) => {
    setSizeMode(mode);
    expect(sizeOf(item)).toBe(expected);
  });

  it("orders, shares and areas follow the measure, and computations that read it are redone", () => {
    const names = (list: readonly { name: string }[]) => list.map((n) => n.name);
    const { read, dispose } = createRoot((dispose) => {
      const bySize = createMemo(() => names(reportRows(KIDS, { key: "size", direction: "desc", foldersFirst: false }).rows));
      const treemap = createMemo(() => layoutTreemap(KIDS, 100, 100, 0, 0).map((r) => [r.node.name, Math.round(r.w * r.h)]));
      const rings = createMemo(() => layoutRings(largestFirst(KIDS), 1, () => undefined)!.segments.map((s) => [s.node?.name, s.size]));
      const legend = createMemo(() =>
        groupTotals([
          { extension: ".img", size: 10_000, allocated: 4096, count: 1 },
          { extension: ".txt", size: 100, allocated: 8192, count: 1 },
        ]).map((g) => [g.key, g.size]),
      );
      return { read: () => [bySize(), treemap(), rings(), legend()], dispose };
    });

    expect(read()).toEqual([
      ["sparse.img", "photos", "note.txt"],
      [["sparse.img", 9091], ["photos", 818], ["note.txt", 91]],
      [["sparse.img", 10_000], ["photos", 900], ["note.txt", 100]],
      [["archives", 10_000], ["documents", 100]],
    ]);
    setSizeMode("allocated");
    expect(read()).toEqual([
      ["photos", "note.txt", "sparse.img"],
      [["photos", 5000], ["note.txt", 3333], ["sparse.img", 1667]],
      [["photos", 12_288], ["note.txt", 8192], ["sparse.img", 4096]],
      [["archives", 4096], ["documents", 8192]],
    ]);
    dispose();
  });

  it("largestFirst keeps the host's order for equal sizes", () => {
    const a = node("/a", { size: 3, allocated: 5 });
    const b = node("/b", { size: 2, allocated: 5 });
    const c = node("/c", { size: 1, allocated: 7 });
    expect(largestFirst([a, b, c])).toEqual([a, b, c]);
    setSizeMode("allocated");
    expect(largestFirst([a, b, c])).toEqual([c, a, b]);
  });
});

describe("the size switch on the page", () => {
  const { $, $$, mount } = componentHarness({ fakeTimers: true });
  fakeLayout(".table-view", 20 * REPORT_ROW_HEIGHT);

  const reportCells = () =>
    $$(".report-row").map((r) => [".name", ".size", ".percentage"].map((c) => r.querySelector(c)!.textContent));
  const treeRows = () => $$(".sidebar .tree-row .name").map((e) => e.textContent);
  const switchTo = (mode: SizeMode) => $<HTMLInputElement>(`.size-switch input[value="${mode}"]`)!.click();

  it("sizes, shares, order, totals and details follow it; it is remembered; types follow it", async () => {
    const { host, stores } = mount((st) => <App stores={st} />);
    await browse(host, stores, ROOT, { "/d": KIDS });
    await settle();
    expect($$(".size-switch label").map((l) => [l.textContent, l.classList.contains("active")])).toEqual([
      ["on disk", false],
      ["apparent", true],
    ]);
    expect(reportCells()).toEqual([
      ["📁 photos", "900 B", "8.2%"],
      ["📄 sparse.img", "9.77 KB", "90.9%"],
      ["📄 note.txt", "100 B", "0.9%"],
    ]);
    expect($(".report-meta")!.textContent).toBe("10.74 KB total · 1 folder · 2 files");
    expect(treeRows()).toEqual(["d", "sparse.img", "photos", "note.txt"]);
    expect($$(".details-panel p")[1].textContent).toBe("Size: 10.74 KB");

    switchTo("allocated");
    await settle();
    expect(sizeMode()).toBe("allocated");
    expect(reportCells()).toEqual([
      ["📁 photos", "12 KB", "42.9%"],
      ["📄 note.txt", "8 KB", "28.6%"],
      ["📄 sparse.img", "4 KB", "14.3%"],
    ]);
    expect($(".report-meta")!.textContent).toBe("28 KB total · 1 folder · 2 files");
    expect(treeRows()).toEqual(["d", "photos", "note.txt", "sparse.img"]);
    expect($$(".sidebar .tree-row .percentage").map((e) => e.textContent)).toEqual(["100.0%", "42.9%", "28.6%", "14.3%"]);
    expect($$(".details-panel p")[1].textContent).toBe("Size on disk: 28 KB");
    expect(JSON.parse(localStorage.getItem(PREFS_KEY)!)).toMatchObject({ sizeMode: "allocated" });

    // The selection's total is in the same measure.
    $$(".report-row")[1].querySelector<HTMLInputElement>("input")!.click();
    expect($(".report-selected")!.textContent).toBe("1 item selected · 8 KB");

    // The table of types: rows in the measure's order, shares of the folder's size in it.
    stores.scan.setViewMode("types");
    await settle();
    host.take("get_type_stats").resolve([
      { extension: ".img", size: 10_000, allocated: 4096, count: 1 },
      { extension: ".jpg", size: 900, allocated: 12_288, count: 3 },
      { extension: ".txt", size: 100, allocated: 8192, count: 1 },
    ]);
    await settle();
    const typeRows = () => $$(".types-table tbody tr").map((tr) => [...tr.children].map((td) => td.textContent));
    expect(typeRows()).toEqual([
      [".jpg", "12 KB", "3", "42.9%"],
      [".txt", "8 KB", "1", "28.6%"],
      [".img", "4 KB", "1", "14.3%"],
    ]);
    switchTo("apparent");
    await settle();
    expect(typeRows()).toEqual([
      [".img", "9.77 KB", "1", "90.9%"],
      [".jpg", "900 B", "3", "8.2%"],
      [".txt", "100 B", "1", "0.9%"],
    ]);
    expect(JSON.parse(localStorage.getItem(PREFS_KEY)!)).toMatchObject({ sizeMode: "apparent" });
  });
});
