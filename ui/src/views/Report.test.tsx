import { describe, expect, it } from "vitest";
import type { NodeInfo } from "../api/types";
import { browse } from "../test/browse";
import { node, settle } from "../test/fakeHost";
import { componentHarness } from "../test/mount";
import { Report, reportDate, reportRows } from "./Report";

const { $, $$, mount: mountView } = componentHarness({ fakeTimers: true });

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
  it("puts folders first, each group by size with ties in host order, and counts both", () => {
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
    expect($$(".table-header > *").map((c) => c.textContent)).toEqual(["", "Name", "Size", "% of parent", "Items", "Modified"]);
    const cells = $$(".report-row").map((r) =>
      [".name", ".size", ".percentage", ".count", ".report-date"].map((c) => r.querySelector(c)!.textContent),
    );
    expect(cells).toEqual([
      ["📁 a", "1000 B", "50.0%", "3", "—"],
      ["📁 b", "0 B", "0.0%", "3", "—"],
      ["📄 big.iso", "999 B", "50.0%", "—", reportDate(1_700_000_000)],
      ["📄 ln", "1 B", "0.1%", "—", "—"],
    ]);
    expect(rowNamed("big.iso").querySelector<HTMLElement>(".name")!.style.color).toBe("rgb(129, 199, 132)");
    expect(rowNamed("a").querySelector<HTMLElement>(".name")!.title).toBe("/p/a");
    expect($(".report-more")).toBeNull();
  });

  it("says it is loading until the children arrive, and opens folders only", async () => {
    const { host, stores, s } = mount();
    await browse(host, stores, ROOT, TREE);
    host.answer("get_node_children", () => new Promise(() => {}));
    rowNamed("big.iso").click();
    rowNamed("ln").click();
    expect(s.selectedNode?.path).toBe("/p");
    rowNamed("b").click();
    expect(s.selectedNode?.path).toBe("/p/b");
    await settle();
    expect($(".report-meta")!.textContent).toBe("0 B total · 0 folders · 0 files · loading…");
  });

  it("caps the table at 200 rows: 150 folders, then the 50 largest files, then the more line", async () => {
    const { host, stores } = mount();
    const folders = Array.from({ length: 150 }, (_, i) => dir(`/m/d${String(i)}`, i));
    const files = Array.from({ length: 100 }, (_, i) => file(`/m/f${String(i)}`, 10_000 + i));
    await browse(host, stores, node("/m", { size: 0 }), { "/m": [...files, ...folders] });
    const shown = names();
    expect(shown).toHaveLength(200);
    expect(shown[0]).toBe("📁 d149");
    expect(shown[149]).toBe("📁 d0");
    expect(shown[150]).toBe("📄 f99");
    expect(shown[199]).toBe("📄 f50");
    // Against 1 for a node of size 0.
    expect(rowNamed("d2").querySelector(".percentage")!.textContent).toBe("200.0%");
    expect($(".report-more")!.textContent).toBe("Showing first 200 of 250 items — navigate into folders for detail");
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
});
