import { describe, expect, it } from "vitest";
import type { NodeInfo } from "../api/types";
import { browse } from "../test/browse";
import { node, settle } from "../test/fakeHost";
import { componentHarness, fakeLayout } from "../test/mount";
import { Report, REPORT_ROW_HEIGHT, reportDate, reportRows } from "./Report";

const { $, $$, mount: mountView } = componentHarness({ fakeTimers: true });
// A table 20 rows high: rows out of sight are not drawn.
fakeLayout(".table-view", 20 * REPORT_ROW_HEIGHT);

const dir = (path: string, size: number) => node(path, { size, child_count: 1, item_count: 3 });
const file = (path: string, size: number, extra: Partial<NodeInfo> = {}) =>
  node(path, { size, node_type: "File", child_count: 0, item_count: 1, ...extra });

// The name cell of every drawn row.
const names = () => $$(".report-row .name").map((c) => c.textContent);
const rowNamed = (name: string) => $$(".report-row").find((r) => r.querySelector(".name")!.textContent.endsWith(` ${name}`))!;
const tick = (name: string) => rowNamed(name).querySelector<HTMLInputElement>("input")!.click();
const selectedLine = () => $(".report-selected")?.textContent ?? null;
const button = (text: string) => $$(".report-actions button").find((b) => b.textContent === text)!;

const mount = () => mountView((stores) => <Report stores={stores} />);

describe("reportRows", () => {
  it("by default puts folders first, each group by size with ties in host order, and counts both", () => {
    const children = [
      file("/p/huge", 900),
      dir("/p/small", 1),
      node("/p/link", { node_type: "Symlink", size: 5 }),
      dir("/p/tie1", 50),
      file("/p/f", 5),
      dir("/p/tie2", 50),
      node("/p/j", { node_type: "Junction", size: 0 }),
      dir("/p/big", 70),
    ];
    const { rows, folders, others } = reportRows(children);
    expect(rows.map((r) => r.name)).toEqual(["big", "tie1", "tie2", "small", "huge", "link", "f", "j"]);
    expect([folders, others]).toEqual([4, 4]);
    expect(reportRows([])).toEqual({ rows: [], folders: 0, others: 0 });
  });
});

describe("reportDate", () => {
  it.each([0, null, undefined, Number.NaN, 1e20])("shows %s as a dash", (value) => {
    expect(reportDate(value)).toBe("—");
  });
  it("shows a real time as the local calendar date", () => {
    const seconds = new Date(2024, 2, 5, 23, 30).getTime() / 1000;
    expect(reportDate(seconds)).toBe(new Date(2024, 2, 5).toLocaleDateString());
  });
});

describe("report view", () => {
  const ROOT = node("/p", { size: 2000, child_count: 4, item_count: 20 });
  const A = dir("/p/a", 1000);
  const B = dir("/p/b", 0);
  const BIG = file("/p/big.iso", 999, { last_modified: 1_700_000_000 });
  const LINK = node("/p/ln", { node_type: "Symlink", size: 1, child_count: 0 });
  const A1 = file("/p/a/one", 600);
  const A2 = file("/p/a/two", 400);
  const TREE = { "/p": [BIG, A, LINK, B], "/p/a": [A1, A2] };

  it("draws the summary, the header and one row per child with its cells", async () => {
    const { host, stores } = mount();
    await browse(host, stores, ROOT, TREE);
    expect($(".report-title")!.textContent).toBe("p");
    expect($(".report-title")!.title).toBe("/p");
    expect($(".report-meta")!.textContent).toBe("1.95 KB total · 2 folders · 2 files");
    expect($$(".table-header > *").map((c) => c.textContent)).toEqual(["Selected", "Name", "Size ▼", "% of parent", "Items", "Modified"]);
    const cells = $$(".report-row").map((r) =>
      [".name", ".size", ".percentage", ".count", ".report-date"].map((c) => r.querySelector(c)!.textContent),
    );
    expect(cells).toEqual([
      ["📁 a", "1000 B", "50.0%", "3", "—"],
      ["📁 b", "0 B", "0.0%", "3", "—"],
      ["📄 big.iso", "999 B", "50.0%", "—", reportDate(1_700_000_000)],
      ["📄 ln", "1 B", "<0.1%", "—", "—"],
    ]);
    expect(rowNamed("big.iso").querySelector<HTMLElement>(".name")!.style.color).toBe("rgb(129, 199, 132)");
    expect(rowNamed("a").querySelector<HTMLElement>(".name")!.title).toBe("/p/a");
  });

  it("says it is loading until the children arrive; a file is picked for its details, a folder opens", async () => {
    const { host, stores, s } = mount();
    await browse(host, stores, ROOT, TREE);
    host.answer("get_node_children", () => new Promise(() => {}));
    rowNamed("big.iso").click();
    expect([s.selectedNode?.path, s.inspected?.path]).toEqual(["/p", "/p/big.iso"]);
    expect(rowNamed("big.iso").getAttribute("aria-selected")).toBe("true");
    rowNamed("ln").click();
    expect([s.selectedNode?.path, s.inspected?.path]).toEqual(["/p", "/p/ln"]);
    rowNamed("b").click();
    expect(s.selectedNode?.path).toBe("/p/b");
    await settle();
    expect($(".report-meta")!.textContent).toBe("0 B total · 0 folders · 0 files · loading…");
  });

  it("reaches every entry with no cap: the last of 250 rows is drawn once scrolled to, and ticks", async () => {
    const { host, stores } = mount();
    const folders = Array.from({ length: 150 }, (_, i) => dir(`/m/d${String(i)}`, i));
    const files = Array.from({ length: 100 }, (_, i) => file(`/m/f${String(i)}`, 10_000 + i));
    await browse(host, stores, node("/m", { size: 0 }), { "/m": [...files, ...folders] });
    // Only what is in sight (and a margin) is drawn.
    expect(names().length).toBeLessThan(40);
    expect(names()[0]).toBe("📁 d149");
    // Against 1 for a node of size 0.
    expect(rowNamed("d149").querySelector(".percentage")!.textContent).toBe("14900.0%");
    expect($(".report-grid")!.getAttribute("aria-rowcount")).toBe("251");

    const scroller = $(".table-view")!;
    scroller.scrollTop = 250 * REPORT_ROW_HEIGHT;
    await settle();
    expect(names().at(-1)).toBe("📄 f0");
    expect(names()).toContain("📄 f19");
    tick("f0");
    expect(stores.reportSelection.has("/m/f0")).toBe(true);
    expect($(".report-more")).toBeNull();
  });

  it("sorts on a header click, keeps folders first while asked, and marks the sorted column", async () => {
    const { host, stores } = mount();
    await browse(host, stores, ROOT, TREE);
    const header = (text: string) => $$<HTMLButtonElement>(".table-header button").find((b) => b.textContent.startsWith(text))!;
    const sortOf = (text: string) => header(text).parentElement!.getAttribute("aria-sort");
    expect(sortOf("Size")).toBe("descending");

    header("Name").click();
    expect(names()).toEqual(["📁 a", "📁 b", "📄 big.iso", "📄 ln"]);
    expect([sortOf("Name"), sortOf("Size")]).toEqual(["ascending", "none"]);
    header("Name").click();
    expect(names()).toEqual(["📁 b", "📁 a", "📄 ln", "📄 big.iso"]);

    header("Size").click();
    expect(names()).toEqual(["📁 a", "📁 b", "📄 big.iso", "📄 ln"]);
    header("Size").click();
    expect(names()).toEqual(["📁 b", "📁 a", "📄 ln", "📄 big.iso"]);
    $<HTMLInputElement>(".report-folders-first input")!.click();
    expect(names()).toEqual(["📁 b", "📄 ln", "📄 big.iso", "📁 a"]);
    header("Modified").click();
    expect(names()[0]).toBe("📄 big.iso");
  });

  it("narrows the rows by a name filter, substring or pattern, and says how many match", async () => {
    const { host, stores } = mount();
    await browse(host, stores, ROOT, TREE);
    const box = $<HTMLInputElement>(".report-filter")!;
    const filter = (text: string) => {
      box.value = text;
      box.dispatchEvent(new Event("input", { bubbles: true }));
    };
    filter("B");
    expect(names()).toEqual(["📁 b", "📄 big.iso"]);
    expect($(".report-meta")!.textContent).toBe("1.95 KB total · 2 folders · 2 files · 2 matches");
    filter("*.iso");
    expect(names()).toEqual(["📄 big.iso"]);
    filter("[");
    expect(names()).toEqual([]);
    expect($(".report-note")!.textContent).toBe("No names match the filter.");
    filter("");
    expect(names()).toHaveLength(4);
  });

  it("moves by arrow keys, opens by Enter and ticks by Space, all from the table", async () => {
    const { host, stores, s } = mount();
    await browse(host, stores, ROOT, TREE);
    const grid = $(".report-grid")!;
    const key = (k: string) => grid.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
    grid.focus();
    expect(grid.getAttribute("aria-activedescendant")).toBe("report-row-0");
    key("ArrowDown");
    key("ArrowDown");
    expect($(".report-row.active .name")!.textContent).toBe("📄 big.iso");
    expect(grid.getAttribute("aria-activedescendant")).toBe($(".report-row.active")!.id);
    key(" ");
    expect(stores.reportSelection.has("/p/big.iso")).toBe(true);
    key("Enter");
    expect([s.selectedNode?.path, s.inspected?.path]).toEqual(["/p", "/p/big.iso"]);
    key("ArrowUp");
    key("ArrowUp");
    key("ArrowUp");
    key("Enter");
    expect(s.selectedNode?.path).toBe("/p/a");
    await settle();
    expect(names()).toEqual(["📄 one", "📄 two"]);
  });

  it("reads tiny shares as <0.1%, counts in the locale's grouping, and words in the right number", async () => {
    const { host, stores } = mount();
    const big = node("/t", { size: 10_000_000, child_count: 2, item_count: 3 });
    await browse(host, stores, big, {
      "/t": [dir("/t/d", 9_999_000), file("/t/small", 1000)].map((n) => ({ ...n, item_count: 12_345 })),
    });
    expect($(".report-meta")!.textContent).toBe("9.54 MB total · 1 folder · 1 file");
    expect(rowNamed("small").querySelector(".percentage")!.textContent).toBe("<0.1%");
    expect(rowNamed("d").querySelector(".count")!.textContent).toBe((12_345).toLocaleString());
  });

  it("says when a folder's contents were counted but not kept (below the depth limit)", async () => {
    const { host, stores } = mount();
    const deep = node("/q/deep", { size: 1_658_000, child_count: 0, item_count: 41 });
    await browse(host, stores, node("/q", { size: 1_658_000, child_count: 1 }), { "/q": [deep] });
    rowNamed("deep").click();
    await settle();
    expect($(".report-note")!.textContent).toBe("Contents counted but not kept: this folder lies below the scan's depth limit.");
    expect(names()).toEqual([]);
  });

  it("keeps ticked entries across folders and new scans, and hands them to a clean-up review", async () => {
    const { host, stores } = mount();
    await browse(host, stores, ROOT, TREE);
    expect(selectedLine()).toBeNull();
    tick("big.iso");
    expect(selectedLine()).toBe("1 item selected · 999 B");
    // Ticking a folder does not open it.
    tick("a");
    expect(stores.scan.state.selectedNode?.path).toBe("/p");
    expect(selectedLine()).toBe("2 items selected · 1.95 KB");

    rowNamed("a").click();
    await settle();
    expect(names()).toEqual(["📄 one", "📄 two"]);
    tick("two");
    expect(selectedLine()).toBe("3 items selected · 2.34 KB");
    stores.scan.clearSelection();
    await settle();
    expect(rowNamed("a").querySelector("input")!.checked).toBe(true);

    await browse(host, stores, ROOT, TREE);
    expect(selectedLine()).toBe("3 items selected · 2.34 KB");
    expect(rowNamed("big.iso").querySelector("input")!.checked).toBe(true);

    button("Review Cleanup…").click();
    const c = stores.cleanup.state;
    expect(c.candidates.map((x) => [x.path, x.size, x.category, x.description])).toEqual([
      ["/p/big.iso", 999, "Manual", "Selected in report"],
      ["/p/a", 1000, "Manual", "Selected in report"],
      ["/p/a/two", 400, "Manual", "Selected in report"],
    ]);
    expect([...c.selectedForCleanup]).toEqual(["/p/big.iso", "/p/a", "/p/a/two"]);
    expect([c.showCleanup, c.mode]).toEqual([true, "preview"]);
    // The selection stays after the review; unticking and Clear empty it.
    tick("big.iso");
    expect(selectedLine()).toBe("2 items selected · 1.37 KB");
    button("Clear").click();
    expect(selectedLine()).toBeNull();
    expect($$(".report-row input:checked")).toEqual([]);
  });

  it("shows each row's change while a comparison is, with the removed entries, sorted by change on a click", async () => {
    const { host, stores } = mount();
    await browse(host, stores, ROOT, TREE);
    host.answer("compare_scan", () => ({ bytes_before: 0, bytes_after: 0, items_before: 0, items_after: 0, entries: [] }));
    host.answer("get_node_changes", (args) =>
      args.path === "/p"
        ? {
            found: true,
            disk_usage: true,
            children: [
              { name: "a", size: 1000, allocated: 1000, items: 1, folder: true },
              { name: "big.iso", size: 99, allocated: 99, items: 1, folder: false },
              { name: "ln", size: 1, allocated: 1, items: 1, folder: false },
              { name: "old.log", size: 5000, allocated: 5000, items: 1, folder: false },
            ],
          }
        : { found: false, disk_usage: true },
    );
    const header = (text: string) => $$<HTMLButtonElement>(".table-header button").find((b) => b.textContent.startsWith(text))!;
    expect(header("Change")).toBeUndefined();
    await stores.scanFiles.compareWith("/saved.json");
    await settle();
    expect(host.call.mock.calls.filter(([name]) => name === "get_node_changes").map(([, args]) => args)).toEqual([{ path: "/p" }]);
    const changeCells = () => $$(".report-row").map((r) => [r.querySelector(".name")!.textContent, r.querySelector(".change")!.textContent]);
    expect(changeCells()).toEqual([
      ["📁 a", "+0 B · +2 items"],
      ["📁 b", "added +0 B"],
      ["📄 big.iso", "+900 B"],
      ["📄 ln", "—"],
      ["📄 old.log", "removed -4.88 KB"],
    ]);
    // What went cannot be picked for a clean-up, nor opened; the counts are of what is there.
    expect(rowNamed("old.log").classList.contains("removed")).toBe(true);
    expect(rowNamed("old.log").querySelector<HTMLInputElement>("input")!.disabled).toBe(true);
    expect($(".report-meta")!.textContent).toBe("1.95 KB total · 2 folders · 2 files");

    header("Change").click();
    expect(names()).toEqual(["📁 a", "📁 b", "📄 big.iso", "📄 ln", "📄 old.log"]);
    $<HTMLInputElement>(".report-folders-first input")!.click();
    // Ties keep the host's order in either direction.
    expect(names()).toEqual(["📄 big.iso", "📁 a", "📄 ln", "📁 b", "📄 old.log"]);
    header("Change").click();
    expect(names()).toEqual(["📄 old.log", "📁 a", "📄 ln", "📁 b", "📄 big.iso"]);

    stores.scanFiles.closeComparison();
    await settle();
    expect(header("Change")).toBeUndefined();
    expect(names()).toEqual(["📁 a", "📁 b", "📄 big.iso", "📄 ln"]);
  });
});
