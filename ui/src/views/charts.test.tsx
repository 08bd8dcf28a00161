import { describe, expect, it, vi } from "vitest";
import type { JSX } from "solid-js";
import type { NodeInfo } from "../api/types";
import type { PageStores } from "../stores";
import { browse as browseTree } from "../test/browse";
import { node, settle } from "../test/fakeHost";
import { componentHarness } from "../test/mount";
import { Sunburst } from "./Sunburst";
import { Treemap } from "./Treemap";

const { $, $$: all, mount } = componentHarness({ fakeTimers: true });

const ROOT = node("/data", { size: 100 });

// Scans through a fake host whose folders hold `tree[path]`, then shows the view over the
// result; children of a path in `held` stay unanswered until the test answers them.
async function browse(view: (stores: PageStores) => JSX.Element, tree: Record<string, NodeInfo[]>, held: string[] = []) {
  const mounted = mount(view);
  await browseTree(mounted.host, mounted.stores, ROOT, tree, held);
  expect(mounted.s.root).toEqual(ROOT);
  return mounted;
}

const $$ = (sel: string) => all<SVGElement>(sel);
const click = (el: Element) => el.dispatchEvent(new MouseEvent("click", { bubbles: true }));
const attrs = (el: Element, names: string[]) => Object.fromEntries(names.map((n) => [n, el.getAttribute(n)]));

describe("Treemap", () => {
  const RECT_ATTRS = ["x", "y", "width", "height", "fill", "stroke", "stroke-width", "opacity", "cursor"];

  it("fills the drawing with a single non-empty child, one unit short for the seam", async () => {
    await browse((st) => <Treemap stores={st} />, {
      "/data": [node("/data/empty", { size: 0 }), node("/data/only", { size: 7 })],
    });
    const svg = $("svg")!;
    expect(attrs(svg, ["class", "viewBox", "preserveAspectRatio"])).toEqual({
      class: "treemap",
      viewBox: "0 0 800 600",
      preserveAspectRatio: "xMidYMid meet",
    });
    expect($$("rect").map((r) => attrs(r, RECT_ATTRS))).toEqual([
      {
        x: "0",
        y: "0",
        width: "799",
        height: "599",
        fill: "#4fc3f7",
        stroke: "#1a1a2e",
        "stroke-width": "1",
        opacity: "0.8",
        cursor: "pointer",
      },
    ]);
  });

  it("draws the tiniest shares at least one unit square, coloured by kind", async () => {
    // Laid out: a 796 × 600 column, a 4 × 598 strip, then a 4 × 2 corner of eight 1 × 1 cells.
    const ones = Array.from({ length: 8 }, (_, i) =>
      node(`/data/one${String(i)}`, { size: 1, node_type: i === 0 ? "Symlink" : "File" }),
    );
    await browse((st) => <Treemap stores={st} />, {
      "/data": [...ones, node("/data/big", { size: 477_600 }), node("/data/mid", { size: 2392 })],
    });
    const drawn = $$("rect").map((r) => [r.getAttribute("width"), r.getAttribute("height"), r.getAttribute("fill")]);
    expect(drawn).toHaveLength(10);
    expect(drawn[0]).toEqual(["795", "599", "#4fc3f7"]);
    expect(drawn[1]).toEqual(["3", "597", "#4fc3f7"]);
    expect(drawn.slice(2)).toEqual([
      ["1", "1", "#ffb74d"],
      ...new Array<string[]>(7).fill(["1", "1", "#81c784"]),
    ]);
  });

  it("draws nothing until the children arrive, or when none has a size", async () => {
    const { host } = await browse(
      (st) => <Treemap stores={st} />,
      { "/data/zeros": [node("/data/zeros/a", { size: 0 })] },
      ["/data"],
    );
    expect($("svg.treemap")).not.toBeNull();
    expect($$("rect")).toHaveLength(0);
    host.take("get_node_children").resolve([
      node("/data/zeros", { size: 0 }),
      node("/data/big", { size: 3 }),
    ]);
    await settle();
    expect($$("rect")).toHaveLength(1);
  });

  it("opens a clicked folder; a clicked file is picked for its details and the map stays", async () => {
    const kids = [
      node("/data/dir", { size: 60, child_count: 2 }),
      node("/data/file.bin", { size: 30, node_type: "File", child_count: 0 }),
    ];
    const { s } = await browse((st) => <Treemap stores={st} />, {
      "/data": kids,
      "/data/dir": [node("/data/dir/x", { size: 1 }), node("/data/dir/y", { size: 1 })],
    });
    click($$("rect")[0]);
    await settle();
    expect(s.breadcrumbs.map((n) => n.path)).toEqual(["/data", "/data/dir"]);
    expect($$("rect")).toHaveLength(2);

    // Back at the root, the file.
    const again = await browse((st) => <Treemap stores={st} />, { "/data": kids });
    click($$("rect")[1]);
    await settle();
    expect([again.s.selectedNode?.path, again.s.inspected?.path]).toEqual(["/data", "/data/file.bin"]);
    expect($$("rect")).toHaveLength(2);
  });
});

describe("Sunburst", () => {
  const PATH_ATTRS = ["fill", "stroke", "stroke-width", "opacity", "cursor"];

  it("draws one segment per child in host order, and no disc at the root", async () => {
    await browse((st) => <Sunburst stores={st} />, {
      "/data": [node("/data/f", { size: 5, node_type: "File", child_count: 0 }), node("/data/d", { size: 5 })],
    });
    const svg = $("svg")!;
    expect(attrs(svg, ["class", "viewBox", "preserveAspectRatio"])).toEqual({
      class: "sunburst",
      viewBox: "0 0 800 600",
      preserveAspectRatio: "xMidYMid meet",
    });
    expect($$("circle")).toHaveLength(0);
    const paths = $$("path");
    expect(paths.map((p) => p.getAttribute("d"))).toEqual([
      "M 550 300 L 650 300 A 250 250 0 0 1 150 300.00000000000006 L 250 300 A 150 150 0 0 0 550 300",
      "M 250 300 L 150 300.00000000000006 A 250 250 0 0 1 650 299.99999999999994 " +
        "L 550 299.99999999999994 A 150 150 0 0 0 250 300",
    ]);
    expect(paths.map((p) => attrs(p, PATH_ATTRS))).toEqual([
      { fill: "#81c784", stroke: "#1a1a2e", "stroke-width": "1", opacity: "0.8", cursor: "pointer" },
      { fill: "#4fc3f7", stroke: "#1a1a2e", "stroke-width": "1", opacity: "0.8", cursor: "pointer" },
    ]);
  });

  it("opens a folder segment, draws the disc under its ring, and the disc goes back up", async () => {
    const { s } = await browse((st) => <Sunburst stores={st} />, {
      "/data": [node("/data/d", { size: 9, child_count: 1 }), node("/data/e", { size: 1 })],
      "/data/d": [node("/data/d/x", { size: 4, node_type: "File", child_count: 0 })],
    });
    click($$("path")[0]);
    await settle();
    expect(s.breadcrumbs.map((n) => n.path)).toEqual(["/data", "/data/d"]);

    // The disc is drawn first, so the segments lie over it.
    const shapes = [...$("svg")!.children];
    expect(shapes.map((e) => e.tagName)).toEqual(["circle", "path"]);
    expect(attrs(shapes[0], ["cx", "cy", "r", "fill", "stroke", "stroke-width", "opacity", "cursor"])).toEqual({
      cx: "400",
      cy: "300",
      r: "150",
      fill: "#16213e",
      stroke: "#4fc3f7",
      "stroke-width": "2",
      opacity: "0.9",
      cursor: "pointer",
    });

    click(shapes[0]);
    await settle();
    expect(s.breadcrumbs.map((n) => n.path)).toEqual(["/data"]);
    expect($$("circle")).toHaveLength(0);
    expect($$("path")).toHaveLength(2);
  });

  it("does nothing on a click on a segment that cannot be opened", async () => {
    const { s, stores } = await browse((st) => <Sunburst stores={st} />, {
      "/data": [
        node("/data/file", { size: 1, node_type: "File", child_count: 0 }),
        node("/data/link", { size: 1, node_type: "Symlink", child_count: 0 }),
        node("/data/junction", { size: 1, node_type: "Junction", child_count: 3 }),
        node("/data/empty", { size: 1, node_type: "Directory", child_count: 0 }),
      ],
    });
    const loads = vi.spyOn(stores.scan, "loadChildren");
    const paths = $$("path");
    expect(paths).toHaveLength(4);
    for (const p of paths) click(p);
    await settle();
    expect(s.selectedNode?.path).toBe("/data");
    expect(s.breadcrumbs.map((n) => n.path)).toEqual(["/data"]);
    expect(loads).not.toHaveBeenCalled();
  });

  it("draws nothing at all, not even the disc, for a folder with no children or no size", async () => {
    const { s, stores } = await browse((st) => <Sunburst stores={st} />, {
      "/data": [node("/data/zeros", { size: 2, child_count: 2 }), node("/data/none", { size: 2, child_count: 1 })],
      "/data/zeros": [node("/data/zeros/a", { size: 0 }), node("/data/zeros/b", { size: 0 })],
      "/data/none": [],
    });
    click($$("path")[0]);
    await settle();
    expect(s.breadcrumbs.map((n) => n.path)).toEqual(["/data", "/data/zeros"]);
    expect($("svg.sunburst")!.children).toHaveLength(0);

    stores.scan.goUp();
    await settle();
    click($$("path")[1]);
    await settle();
    expect(s.breadcrumbs.map((n) => n.path)).toEqual(["/data", "/data/none"]);
    expect($("svg.sunburst")!.children).toHaveLength(0);
  });
});
