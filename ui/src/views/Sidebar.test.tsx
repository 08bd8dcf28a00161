import { describe, expect, it } from "vitest";
import type { NodeInfo } from "../api/types";
import { browse } from "../test/browse";
import { node, settle } from "../test/fakeHost";
import { componentHarness } from "../test/mount";
import { Sidebar } from "./Sidebar";

const { $, $$, mount: mountView } = componentHarness({ fakeTimers: true });

const mount = () => mountView((stores) => <Sidebar stores={stores} />);

// name, caret, size, percentage, count of every row, top to bottom; depth from the indent.
function rows() {
  return $$(".tree-indent").map((wrap) => {
    const cell = (c: string) => wrap.querySelector(`.${c}`)!.textContent;
    return [wrap.style.paddingLeft, cell("tree-caret"), cell("name"), cell("percentage"), cell("count")].join(" ");
  });
}
const rowNamed = (name: string) => $$(".tree-row").find((r) => r.querySelector(".name")!.textContent === name)!;
const caretOf = (name: string) => rowNamed(name).querySelector<HTMLElement>(".tree-caret")!;

const ROOT = node("/r", { size: 1000, child_count: 3, item_count: 9 });
const DOCS = node("/r/docs", { size: 600, child_count: 2, item_count: 4 });
const PICS = node("/r/docs/pics", { size: 500, child_count: 1, item_count: 2 });
const NOTE = node("/r/docs/note.txt", { size: 100, node_type: "File", child_count: 0, item_count: 1 });
const PIC = node("/r/docs/pics/p.png", { size: 500, node_type: "File", child_count: 0, item_count: 1 });
const EMPTY = node("/r/empty", { size: 0, child_count: 0, item_count: 1 });
const LINK = node("/r/link", { size: 0, node_type: "Symlink", child_count: 0, item_count: 1 });
const JUNCTION = node("/r/j", { size: 400, node_type: "Junction", child_count: 0, item_count: 1 });
const TREE: Record<string, NodeInfo[]> = {
  "/r": [DOCS, JUNCTION, EMPTY, LINK],
  "/r/docs": [PICS, NOTE],
  "/r/docs/pics": [PIC],
};

describe("view tabs", () => {
  it("mark the active mode alone and switch it", () => {
    const { s } = mount();
    const tabs = $$(".view-tabs button");
    expect(tabs.map((t) => t.textContent)).toEqual(["Report", "Treemap", "Sunburst", "Types"]);
    const classes = () => tabs.map((t) => t.getAttribute("class"));
    expect(classes()).toEqual(["active", null, null, null]);
    for (const [i, mode] of [[1, "treemap"], [2, "sunburst"], [3, "types"], [0, "tree"]] as const) {
      tabs[i].click();
      expect(s.viewMode).toBe(mode);
      expect(classes().indexOf("active")).toBe(i);
      expect(classes().filter((c) => c !== null)).toHaveLength(1);
    }
  });

  it("are all there is before a scan", () => {
    mount();
    expect([$(".breadcrumbs"), $(".tree-view")]).toEqual([null, null]);
  });
});

describe("tree", () => {
  it("shows the current node expanded, percentages against the root, and blank carets for what cannot open", async () => {
    const { host, stores } = mount();
    await browse(host, stores, ROOT, TREE);
    expect(rows()).toEqual([
      "0px ▾ r 100.0% 9 items",
      "20px ▸ docs 60.0% 4 items",
      "20px   j 40.0% 1 items",
      "20px   empty 0.0% 1 items",
      "20px   link 0.0% 1 items",
    ]);
    // A junction is drawn with the file icon in its own colour.
    const icon = rowNamed("j").querySelector<HTMLElement>(".icon")!;
    expect([icon.textContent, icon.style.color]).toEqual(["📄", "rgb(206, 147, 216)"]);
    expect(rowNamed("docs").querySelector(".icon")!.textContent).toBe("📁");

    // Blank carets do nothing.
    for (const name of ["j", "empty", "link"]) caretOf(name).click();
    expect(rows()).toHaveLength(5);

    // Deeper rows still compare with the root; the caret opens without selecting.
    caretOf("docs").click();
    await settle();
    caretOf("pics").click();
    await settle();
    expect(rows().slice(1, 5)).toEqual([
      "20px ▾ docs 60.0% 4 items",
      "40px ▾ pics 50.0% 2 items",
      "60px   p.png 50.0% 1 items",
      "40px   note.txt 10.0% 1 items",
    ]);
    expect(stores.scan.state.selectedNode?.path).toBe("/r");

    // Collapsing drops the rows; opening again rebuilds them collapsed, from the cache.
    const asked = host.sent("get_node_children");
    caretOf("docs").click();
    expect(rows()).toHaveLength(5);
    caretOf("docs").click();
    expect(rows().slice(1, 4)).toEqual(["20px ▾ docs 60.0% 4 items", "40px ▸ pics 50.0% 2 items", "40px   note.txt 10.0% 1 items"]);
    expect(host.sent("get_node_children")).toBe(asked);
  });

  it("selects a row two levels down, which becomes the top row and the only new crumb", async () => {
    const { host, stores, s } = mount();
    await browse(host, stores, ROOT, TREE);
    caretOf("docs").click();
    await settle();
    rowNamed("pics").click();
    await settle();
    expect(s.breadcrumbs.map((b) => b.path)).toEqual(["/r/docs/pics"]);
    expect($$(".breadcrumb").map((b) => b.textContent)).toEqual(["pics /"]);
    expect(rows()).toEqual(["0px ▾ pics 50.0% 2 items", "20px   p.png 50.0% 1 items"]);

    rowNamed("p.png").click();
    expect($$(".breadcrumb").map((b) => b.textContent)).toEqual(["pics /", "p.png /"]);
    // A file as the current node: one row, blank caret, nothing under it.
    expect(rows()).toEqual(["0px   p.png 50.0% 1 items"]);

    $$(".breadcrumb")[0].click();
    expect(s.selectedNode?.path).toBe("/r/docs/pics");
    expect($$(".breadcrumb")).toHaveLength(1);
  });

  it("keeps the top row's flag as the current node changes, until a new scan", async () => {
    const { host, stores } = mount();
    await browse(host, stores, ROOT, TREE);
    caretOf("r").click();
    expect(rows()).toEqual(["0px ▸ r 100.0% 9 items"]);
    stores.scan.selectNode(DOCS);
    await settle();
    expect(rows()).toEqual(["0px ▸ docs 60.0% 4 items"]);
    caretOf("docs").click();
    expect(rows()).toEqual(["0px ▾ docs 60.0% 4 items", "20px ▸ pics 50.0% 2 items", "20px   note.txt 10.0% 1 items"]);

    caretOf("docs").click();
    await browse(host, stores, ROOT, TREE);
    expect(rows()[0]).toBe("0px ▾ r 100.0% 9 items");
    expect(rows()).toHaveLength(5);
  });

  it("shows the 40 largest of 100 children, and percentages against 1 for an empty root", async () => {
    const { host, stores } = mount();
    const big = Array.from({ length: 100 }, (_, i) =>
      node(`/z/f${String(i)}`, { size: 100 - i, node_type: "File", child_count: 0 }),
    );
    await browse(host, stores, node("/z", { size: 0, child_count: 100 }), { "/z": big });
    const shown = rows();
    expect(shown).toHaveLength(41);
    expect(shown[1]).toBe("20px   f0 10000.0% 1 items");
    expect(shown[40]).toBe("20px   f39 6100.0% 1 items");
  });
});
