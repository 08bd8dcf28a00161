import { beforeEach, describe, expect, it, vi } from "vitest";
import type { JSX } from "solid-js";
import type { NodeInfo } from "../api/types";
import type { PageStores } from "../stores";
import { browse as browseTree } from "../test/browse";
import { node, settle } from "../test/fakeHost";
import { componentHarness } from "../test/mount";
import { Sunburst } from "./Sunburst";
import { Treemap } from "./Treemap";
import { Types } from "./Types";
import { unpackColour } from "../lib/raster";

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
const hover = (el: Element) => el.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX: 5, clientY: 5 }));
const tooltip = () => {
  const tip = $(".chart-tooltip");
  return tip && !tip.hidden ? [...tip.children].filter((c) => !(c as HTMLElement).hidden).map((c) => c.textContent) : null;
};
const chooseLevels = (n: number) => {
  const select = $<HTMLSelectElement>(".chart-levels")!;
  select.value = String(n);
  select.dispatchEvent(new Event("change", { bubbles: true }));
};

// jsdom has no canvas: a 2D context that keeps the last image put on it, so a test can ask
// what colour lies at a point of the drawing, as the screen would show it.
let shown: { width: number; pixels: Uint32Array } | null = null;
function recordingContext(): Partial<CanvasRenderingContext2D> {
  return {
    createImageData: ((w: number, h: number) => ({ width: w, height: h, data: new Uint8ClampedArray(w * h * 4) })) as never,
    putImageData: (image: ImageData) => void (shown = { width: image.width, pixels: new Uint32Array(image.data.buffer) }),
  };
}
// The colour at a point ("#rrggbb"); null where nothing is painted or nothing was put.
const fillAt = (x: number, y: number): string | null => {
  const pixel = shown?.pixels[y * shown.width + x];
  return pixel ? unpackColour(pixel) : null;
};
// How many pixels of each colour a region holds.
const coloursIn = (x0: number, y0: number, x1: number, y1: number) => {
  const count: Record<string, number> = {};
  for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) {
    const c = fillAt(x, y) ?? "none";
    count[c] = (count[c] ?? 0) + 1;
  }
  return count;
};

beforeEach(() => {
  localStorage.clear();
  shown = null;
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockImplementation(
    () => recordingContext() as CanvasRenderingContext2D,
  );
});
const click = (el: Element) => el.dispatchEvent(new MouseEvent("click", { bubbles: true }));
// jsdom places every element at 0, 0: a point in the treemap's drawing is the same point on the
// page.
const pointAt = (type: string, x: number, y: number) =>
  $(".treemap")!.dispatchEvent(new MouseEvent(type, { bubbles: true, clientX: x, clientY: y }));
const attrs = (el: Element, names: string[]) => Object.fromEntries(names.map((n) => [n, el.getAttribute(n)]));

describe("Treemap", () => {
  it("fills the drawing with a single non-empty child, framed by the seam", async () => {
    await browse((st) => <Treemap stores={st} />, {
      "/data": [node("/data/empty", { size: 0 }), node("/data/only", { size: 7 })],
    });
    const canvas = $<HTMLCanvasElement>(".treemap canvas")!;
    expect([canvas.width, canvas.height, canvas.style.width, canvas.style.height]).toEqual([800, 600, "800px", "600px"]);
    expect(coloursIn(0, 0, 800, 600)).toEqual({ "#4fc3f7": 798 * 598, "#1a1a2e": 800 * 600 - 798 * 598 });
    expect([fillAt(0, 0), fillAt(1, 1), fillAt(798, 598), fillAt(799, 599)]).toEqual(["#1a1a2e", "#4fc3f7", "#4fc3f7", "#1a1a2e"]);
    expect($(".treemap")!.dataset.drawn).toBe("1");
    // The layer above holds labels and the focus ring only, and is hidden from assistive
    // technology; the drawing itself is one named, focusable element.
    expect($(".treemap-overlay")!.getAttribute("viewBox")).toBe("0 0 800 600");
    expect(attrs($(".treemap")!, ["tabindex", "role", "aria-label"])).toEqual({
      tabindex: "0",
      role: "application",
      "aria-label": "Treemap of data",
    });
  });

  it("draws the tiniest shares at least one pixel, coloured by kind", async () => {
    // Laid out: a 796 × 600 column, a 4 × 598 strip, then a 4 × 2 corner of eight 1 × 1 cells.
    const ones = Array.from({ length: 8 }, (_, i) =>
      node(`/data/one${String(i)}`, { size: 1, node_type: i === 0 ? "Symlink" : "File" }),
    );
    await browse((st) => <Treemap stores={st} />, {
      "/data": [...ones, node("/data/big", { size: 477_600 }), node("/data/mid", { size: 2392 })],
    });
    expect($(".treemap")!.dataset.drawn).toBe("10");
    expect(coloursIn(796, 598, 800, 600)).toEqual({ "#ffb74d": 1, "#81c784": 7 });
    // The strip: a seam each side of two pixels of colour.
    expect([795, 796, 797, 798, 799].map((x) => fillAt(x, 300))).toEqual(["#1a1a2e", "#1a1a2e", "#4fc3f7", "#4fc3f7", "#1a1a2e"]);
  });

  it("draws nothing until the children arrive, or when none has a size", async () => {
    const { host } = await browse(
      (st) => <Treemap stores={st} />,
      { "/data/zeros": [node("/data/zeros/a", { size: 0 })] },
      ["/data"],
    );
    expect($(".treemap canvas")).not.toBeNull();
    expect([coloursIn(0, 0, 800, 600), $(".treemap")!.dataset.drawn]).toEqual([{ none: 800 * 600 }, "0"]);
    host.take("get_node_children").resolve([
      node("/data/zeros", { size: 0 }),
      node("/data/big", { size: 3 }),
    ]);
    await settle();
    expect([fillAt(400, 300), $(".treemap")!.dataset.drawn]).toEqual(["#4fc3f7", "1"]);
  });

  it("opens a clicked folder; a clicked file is picked for its details and the map stays", async () => {
    // dir takes the left two thirds, file.bin the right third.
    const kids = [
      node("/data/dir", { size: 60, child_count: 2 }),
      node("/data/file.bin", { size: 30, node_type: "File", child_count: 0 }),
    ];
    const { s } = await browse((st) => <Treemap stores={st} />, {
      "/data": kids,
      "/data/dir": [node("/data/dir/x", { size: 1 }), node("/data/dir/y", { size: 1 })],
    });
    pointAt("click", 10, 10);
    await settle();
    expect(s.breadcrumbs.map((n) => n.path)).toEqual(["/data", "/data/dir"]);
    expect($(".treemap")!.dataset.drawn).toBe("2");

    // Back at the root, the file.
    const again = await browse((st) => <Treemap stores={st} />, { "/data": kids });
    pointAt("click", 700, 10);
    await settle();
    expect([again.s.selectedNode?.path, again.s.inspected?.path]).toEqual(["/data", "/data/file.bin"]);
    expect(again.s.breadcrumbs.map((n) => n.path)).toEqual(["/data"]);
    expect($(".treemap")!.dataset.drawn).toBe("2");
    // A click off every rectangle does nothing.
    pointAt("click", 900, 10);
    await settle();
    expect(again.s.inspected?.path).toBe("/data/file.bin");
  });
});

describe("Sunburst", () => {
  const PATH_ATTRS = ["fill", "stroke", "stroke-width", "cursor"];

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
      { fill: "#81c784", stroke: "#1a1a2e", "stroke-width": "1", cursor: "pointer" },
      { fill: "#4fc3f7", stroke: "#1a1a2e", "stroke-width": "1", cursor: "pointer" },
    ]);
    expect(paths[0].parentElement!.getAttribute("opacity")).toBe("0.8");
    // The centre names the folder shown, at the root too.
    expect($$(".sunburst-centre text").map((t) => t.textContent)).toEqual(["data", "100 B"]);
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
    const shapes = [...$("svg")!.querySelectorAll("circle, path")];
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

  it("picks a clicked segment that cannot be opened for its details, and stays; an empty folder changes nothing", async () => {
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
    const picks: (string | undefined)[] = [];
    for (const p of paths) {
      click(p);
      await settle();
      picks.push(s.inspected?.path);
    }
    expect(picks).toEqual(["/data/file", "/data/link", "/data/junction", "/data/junction"]);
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
    const drawn = () => $("svg.sunburst")!.querySelectorAll("circle, path, text");
    expect(drawn()).toHaveLength(0);

    stores.scan.goUp();
    await settle();
    click($$("path")[1]);
    await settle();
    expect(s.breadcrumbs.map((n) => n.path)).toEqual(["/data", "/data/none"]);
    expect(drawn()).toHaveLength(0);
  });
});

describe("chart reading aids", () => {
  const MARKUP = `<img src=x onerror="alert(1)">\u202Eevil.txt`;
  const SHOWN = `<img src=x onerror="alert(1)">\\u202Eevil.txt`;
  const kids = [
    node("/data/photos", { size: 60, child_count: 2, item_count: 3 }),
    node(`/data/${MARKUP}`, { size: 30, node_type: "File", child_count: 0 }),
    node("/data/a.jpg", { size: 10, node_type: "File", child_count: 0 }),
  ];
  const photos = [
    node("/data/photos/p1.jpg", { size: 50, node_type: "File", child_count: 0 }),
    node("/data/photos/notes.txt", { size: 10, node_type: "File", child_count: 0 }),
  ];

  // Laid out in 800 × 600: photos the left 480 units, the oddly named file the top right
  // 320 × 450, a.jpg the 320 × 150 below it.
  it("treemap: one tooltip follows the pointer, labels sit in large rectangles and show names as text", async () => {
    await browse((st) => <Treemap stores={st} />, { "/data": kids, "/data/photos": photos });
    expect(tooltip()).toBeNull();
    pointAt("mousemove", 10, 10);
    expect(tooltip()).toEqual(["photos", "60 B · 60.0% of this folder", "3 items · Folder"]);
    pointAt("mousemove", 600, 100);
    // Shown as text, the override as its escape.
    expect(tooltip()).toEqual([SHOWN, "30 B · 30.0% of this folder", "1 item · .txt file · Documents"]);
    expect($(".chart-tooltip .tip-title bdi")?.textContent).toBe(SHOWN);
    expect($$(".chart-tooltip")).toHaveLength(1);
    pointAt("mousemove", 900, 10);
    expect(tooltip()).toBeNull();
    pointAt("mousemove", 600, 500);
    expect(tooltip()?.[0]).toBe("a.jpg");
    $(".treemap")!.dispatchEvent(new MouseEvent("mouseleave"));
    expect(tooltip()).toBeNull();

    // Each label is clipped by its own viewport the size of its rectangle; names stay text.
    const labels = $$(".chart-labels > svg");
    const first = labels.map((l) => l.querySelector("text")!.textContent ?? "");
    expect([first[0], first[2]]).toEqual(["photos", "a.jpg"]);
    expect(SHOWN.startsWith(first[1].replace(/…$/, ""))).toBe(true);
    expect(first[1]).not.toContain("\u202E");
    expect($$("img")).toHaveLength(0);
    // Both corners of each label's viewport point at the item it names.
    const corners = labels.map((l) => {
      const [x, y, w, h] = ["x", "y", "width", "height"].map((a) => Number(l.getAttribute(a)));
      return [[x + 0.5, y + 0.5], [x + w - 0.5, y + h - 0.5]].map(([px, py]) => {
        pointAt("mousemove", px, py);
        return tooltip()?.[0];
      });
    });
    expect(corners).toEqual([["photos", "photos"], [SHOWN, SHOWN], ["a.jpg", "a.jpg"]]);
    expect(labels[0].querySelectorAll("text")[1].textContent).toBe("60 B");
  });

  it("treemap: the keyboard walks the rectangles, shows and announces the one focused, and opens it", async () => {
    const { s } = await browse((st) => <Treemap stores={st} />, { "/data": kids, "/data/photos": photos });
    const map = $(".treemap")!;
    const key = (k: string) => map.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));
    const spoken = () => $("[aria-live]")!.textContent;
    key("ArrowRight");
    key("ArrowRight");
    expect(tooltip()?.[0]).toBe(SHOWN);
    expect(spoken()).toBe(`${SHOWN}, 30 B · 30.0% of this folder, 1 item · .txt file · Documents`);
    expect(attrs($("rect.focus-ring")!, ["x", "y", "width", "height"])).toEqual({ x: "480", y: "0", width: "319", height: "449" });
    key("End");
    expect(tooltip()?.[0]).toBe("a.jpg");
    key("Home");
    key("Enter");
    await settle();
    expect(s.breadcrumbs.map((n) => n.path)).toEqual(["/data", "/data/photos"]);
    expect($("rect.focus-ring")).toBeNull();
  });

  it("treemap: the levels control nests folders, asks for their children, and is remembered", async () => {
    const { host, stores } = await browse((st) => <Treemap stores={st} />, { "/data": kids }, ["/data/photos"]);
    chooseLevels(3);
    await settle();
    expect(localStorage.getItem("dorvane.chartLevels")).toBe("3");
    host.take("get_node_children").resolve(photos);
    await settle();
    expect($(".treemap")!.dataset.drawn).toBe("5");
    // photos is framed: its name band on top, p1.jpg the upper five sixths inside, notes.txt below.
    expect(fillAt(100, 8)).toBe("#4fc3f7");
    pointAt("mousemove", 100, 8);
    expect(tooltip()?.[0]).toBe("photos");
    pointAt("mousemove", 100, 100);
    expect(tooltip()?.[0]).toBe("p1.jpg");
    expect(tooltip()?.[1]).toBe("50 B · 83.3% of this folder");
    pointAt("mousemove", 100, 560);
    expect(tooltip()?.[0]).toBe("notes.txt");
    expect(fillAt(100, 100)).toBe("#81c784");
    // A click on a nested file picks it for its details without leaving the folder.
    pointAt("click", 100, 100);
    await settle();
    const s = stores.scan.state;
    expect([s.breadcrumbs.map((n) => n.path), s.inspected?.path]).toEqual([["/data"], "/data/photos/p1.jpg"]);
    // A later page starts with the remembered choice.
    mount((st) => <Treemap stores={st} />);
    expect($<HTMLSelectElement>(".chart-levels")!.value).toBe("3");
  });

  it("sunburst: tooltips on segments, a merged segment for thin slices, the centre names the folder", async () => {
    const many = Array.from({ length: 4200 }, (_, i) => node(`/data/p/i${String(i)}.jpg`, { size: 0.02, node_type: "File", child_count: 0 }));
    const { stores } = await browse((st) => <Sunburst stores={st} />, {
      "/data": [node("/data/p", { size: 84, child_count: 4200, item_count: 4201 })],
      "/data/p": many,
    });
    hover($$("path")[0]);
    expect(tooltip()).toEqual(["p", "84 B · 84.0% of this folder", "4201 items · Folder"]);
    click($$("path")[0]);
    await settle();
    expect(stores.scan.state.breadcrumbs.map((n) => n.path)).toEqual(["/data", "/data/p"]);
    expect($$("path")).toHaveLength(1);
    hover($$("path")[0]);
    expect(tooltip()).toEqual(["4200 small items", "84 B · 100.0% of this folder"]);
    expect($$(".sunburst-centre text").map((t) => t.textContent)).toEqual(["p", "84 B"]);
    expect($$(".chart-labels text").map((t) => t.textContent)).toEqual(["4200 small items"]);
  });

  it("colour by file type: files in their group's colour and a legend of group totals", async () => {
    const { host } = await browse((st) => <Treemap stores={st} />, { "/data": kids });
    click(all("button").find((b) => b.textContent === "by file type")!);
    await settle();
    expect(localStorage.getItem("dorvane.chartColour")).toBe("type");
    const colours = () => [fillAt(10, 10), fillAt(600, 100), fillAt(600, 500)];
    expect(colours()).toEqual(["#3d4a5c", "#fff176", "#e57373"]);
    host.take("get_type_stats").resolve([
      { extension: ".jpg", size: 600, count: 2 },
      { extension: ".txt", size: 400, count: 2 },
    ]);
    await settle();
    expect(all(".chart-legend li").map((li) => li.textContent)).toEqual(["Images600 B", "Documents400 B"]);
  });

  it("colour by growth: offered while a comparison is shown, each rectangle by its change, with a legend", async () => {
    const { host, stores } = await browse((st) => <Treemap stores={st} />, { "/data": kids });
    const growthButton = () => all("button").find((b) => b.textContent === "by growth");
    expect(growthButton()).toBeUndefined();
    host.answer("compare_scan", () => ({ bytes_before: 0, bytes_after: 0, items_before: 0, items_after: 0, entries: [] }));
    await stores.scanFiles.compareWith("/old.json");
    click(growthButton()!);
    await settle();
    const colours = () => [fillAt(10, 10), fillAt(600, 100), fillAt(600, 500)];
    // Unknown until the earlier scan's records of the folder arrive.
    expect(colours()).toEqual(["#3a4250", "#3a4250", "#3a4250"]);
    const asked = host.take("get_node_changes");
    expect(asked.args).toEqual({ path: "/data" });
    asked.resolve({
      found: true,
      disk_usage: true,
      children: [
        { name: "photos", size: 60, allocated: 60, items: 3, folder: true },
        { name: kids[1].name, size: 10, allocated: 10, items: 1, folder: false },
      ],
    });
    await settle();
    // Unchanged, tripled, added.
    expect(colours()).toEqual(["#56606e", "#d62828", "#b06ee0"]);
    expect(all(".growth-legend li").map((li) => li.textContent)).toEqual([
      "added",
      "doubled or more",
      "grown by 10% or more",
      "grown by less than 10%",
      "unchanged",
      "shrunk",
      "since /old.json",
    ]);
    stores.scanFiles.closeComparison();
    await settle();
    expect([growthButton(), $(".growth-legend")]).toEqual([undefined, null]);
    expect(all("button.active").map((b) => b.textContent)).toEqual(["by kind"]);
    expect(fillAt(10, 10)).toBe("#4fc3f7");
  });

  it("types: the table of the current folder, largest first, lights its files in the treemap", async () => {
    const { host, stores } = await browse((st) => <Types stores={st} />, { "/data": kids });
    const call = host.take("get_type_stats");
    expect(call.args).toEqual({ path: "/data" });
    call.resolve([
      { extension: ".jpg", size: 60, count: 2 },
      { extension: "", size: 30, count: 1 },
    ]);
    await settle();
    const rows = () => all(".types-table tbody tr").map((tr) => [...tr.children].map((td) => td.textContent));
    expect(rows()).toEqual([
      [".jpg", "60 B", "2", "60.0%"],
      ["(no extension)", "30 B", "1", "30.0%"],
    ]);
    const colours = () => [fillAt(10, 10), fillAt(600, 100), fillAt(600, 500)];
    const before = colours();
    expect(before).toEqual(["#4fc3f7", "#81c784", "#81c784"]);
    all(".types-table tbody tr")[0].dispatchEvent(new MouseEvent("mouseenter"));
    await settle();
    expect(stores.charts.highlight()).toBe(".jpg");
    expect(colours()).toEqual(["#2a3140", "#2a3140", before[2]]);
    all(".types-table tbody tr")[0].click();
    $(".types-table-wrap")!.dispatchEvent(new MouseEvent("mouseleave"));
    await settle();
    expect(stores.charts.highlight()).toBe(".jpg");
  });
});
