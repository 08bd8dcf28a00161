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
    expect([$(".breadcrumbs"), $(".tree-view"), $(".details-panel")]).toEqual([null, null, null]);
  });

  it("are a tab list: the active tab is selected and the arrow keys move along", () => {
    const { s } = mount();
    const list = $('[role="tablist"]')!;
    const selected = () => $$('[role="tab"]').map((t) => t.getAttribute("aria-selected"));
    expect(selected()).toEqual(["true", "false", "false", "false"]);
    list.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", bubbles: true }));
    expect(s.viewMode).toBe("types");
    expect(document.activeElement?.id).toBe("tab-types");
    list.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
    expect(s.viewMode).toBe("tree");
  });
});

describe("tree", () => {
  it("shows the current node expanded, percentages against the root, and blank carets for what cannot open", async () => {
    const { host, stores } = mount();
    await browse(host, stores, ROOT, TREE);
    expect(rows()).toEqual([
      "0px ▾ r 100.0% 9 items",
      "20px ▸ docs 60.0% 4 items",
      "20px   j 40.0% 1 item",
      "20px   empty 0.0% 1 item",
      "20px   link 0.0% 1 item",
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
      "60px   p.png 50.0% 1 item",
      "40px   note.txt 10.0% 1 item",
    ]);
    expect(stores.scan.state.selectedNode?.path).toBe("/r");

    // Collapsing drops the rows; opening again rebuilds them collapsed, from the cache.
    const asked = host.sent("get_node_children");
    caretOf("docs").click();
    expect(rows()).toHaveLength(5);
    caretOf("docs").click();
    expect(rows().slice(1, 4)).toEqual(["20px ▾ docs 60.0% 4 items", "40px ▸ pics 50.0% 2 items", "40px   note.txt 10.0% 1 item"]);
    expect(host.sent("get_node_children")).toBe(asked);
  });

  it("opens a row two levels down with the real trail; a file is only picked; the top row again changes nothing", async () => {
    const { host, stores, s } = mount();
    await browse(host, stores, ROOT, TREE);
    expect($$(".breadcrumb").map((b) => b.textContent)).toEqual(["r /"]);
    caretOf("docs").click();
    await settle();
    rowNamed("pics").click();
    await settle();
    expect(s.breadcrumbs.map((b) => b.path)).toEqual(["/r", "/r/docs", "/r/docs/pics"]);
    expect($$(".breadcrumb").map((b) => b.textContent)).toEqual(["r /", "docs /", "pics /"]);
    expect(rows()).toEqual(["0px ▾ pics 50.0% 2 items", "20px   p.png 50.0% 1 item"]);

    // The top row clicked again changes nothing.
    rowNamed("pics").click();
    rowNamed("pics").click();
    expect($$(".breadcrumb")).toHaveLength(3);

    // A file is picked for the details; the tree and the trail stay.
    rowNamed("p.png").click();
    expect(s.inspected?.path).toBe("/r/docs/pics/p.png");
    expect($$(".breadcrumb")).toHaveLength(3);
    expect($(".details-panel h3")!.textContent).toBe("p.png");
    expect(rows()).toHaveLength(2);

    // Up goes one real level up; the root crumb leads home, where Up is disabled.
    $<HTMLButtonElement>(".up-button")!.click();
    expect(s.selectedNode?.path).toBe("/r/docs");
    $$(".breadcrumb")[0].click();
    expect(s.breadcrumbs.map((b) => b.path)).toEqual(["/r"]);
    expect($<HTMLButtonElement>(".up-button")!.disabled).toBe(true);
  });

  it("moves by arrow keys, opens and closes rows by Right and Left, and opens a folder by Enter", async () => {
    const { host, stores, s } = mount();
    await browse(host, stores, ROOT, TREE);
    const key = (k: string) =>
      document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
    const focusedName = () => document.activeElement!.querySelector(".name")!.textContent;
    expect($('[role="tree"]')).not.toBeNull();
    rowNamed("r").focus();
    key("ArrowDown");
    expect(focusedName()).toBe("docs");
    expect(document.activeElement!.getAttribute("aria-expanded")).toBe("false");
    key("ArrowRight");
    await settle();
    expect(document.activeElement!.getAttribute("aria-expanded")).toBe("true");
    key("ArrowDown");
    expect([focusedName(), document.activeElement!.getAttribute("aria-level")]).toEqual(["pics", "3"]);
    key("ArrowLeft");
    expect(focusedName()).toBe("docs");
    key("ArrowLeft");
    expect(rows()).toHaveLength(5);
    key("End");
    expect(focusedName()).toBe("link");
    key("ArrowUp");
    key("ArrowUp");
    key("ArrowUp");
    key("Enter");
    expect(s.selectedNode?.path).toBe("/r/docs");
  });

  it("keeps the top row's flag as the current node changes, until a new scan", async () => {
    const { host, stores } = mount();
    await browse(host, stores, ROOT, TREE);
    caretOf("r").click();
    expect(rows()).toEqual(["0px ▸ r 100.0% 9 items"]);
    stores.scan.selectNode(DOCS);
    await settle();
    expect(rows()).toEqual(["0px ▸ docs 60.0% 4 items"]);
    expect($$(".tree-header > *").map((c) => c.textContent)).toEqual(["Name", "Size", "% of scan", "Items"]);
    caretOf("docs").click();
    expect(rows()).toEqual(["0px ▾ docs 60.0% 4 items", "20px ▸ pics 50.0% 2 items", "20px   note.txt 10.0% 1 item"]);

    caretOf("docs").click();
    // A new result (a new record from the host) builds a fresh tree.
    await browse(host, stores, { ...ROOT }, TREE);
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
    expect(shown[1]).toBe("20px   f0 10000.0% 1 item");
    expect(shown[40]).toBe("20px   f39 6100.0% 1 item");
  });
});
