// The charts' reading aids against the real program: tooltips, labels, nested levels, the merged
// ring of a folder of thousands of small files, colour by file type with its legend, and the
// table of types computed by the host.
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";
import { artifactDir, drawingPoint, openBrowser, openScanned, type Session } from "./browser";
import { writeTree } from "./fixture";

const address = inject("address");

let session: Session;
let root: string;

// root/
//   photos/   img0000.jpg … img4199.jpg, 100 bytes each            420 000 bytes
//   project/  src/lib/ a.c 60 000, b.h 20 000; src/main.c 50 000;
//             docs/manual.pdf 90 000                               220 000 bytes
//   movie.mkv 300 000 bytes
beforeAll(async () => {
  session = await openBrowser();
  const files: Record<string, number> = {
    "project/src/lib/a.c": 60_000,
    "project/src/lib/b.h": 20_000,
    "project/src/main.c": 50_000,
    "project/docs/manual.pdf": 90_000,
    "movie.mkv": 300_000,
  };
  for (let i = 0; i < 4200; i++) files[`photos/img${String(i).padStart(4, "0")}.jpg`] = 100;
  root = writeTree("dorvane-charts-", files);
  mkdirSync(artifactDir, { recursive: true });
});
afterAll(async () => {
  await session?.close();
  rmSync(root, { recursive: true, force: true });
});

// The browser remembers the levels and the colour between tests (one profile): each test sets
// the levels it needs, and only the last one turns the colour to file types.
async function scanned(): Promise<{ page: Page; problems: string[] }> {
  const opened = await openScanned(session, address, root);
  await opened.page.setViewportSize({ width: 1200, height: 800 });
  return opened;
}

const tab = (page: Page, name: string) => page.locator(".view-tabs button", { hasText: name });
const crumbs = (page: Page) => page.locator(".breadcrumb").allTextContents();
// The scan root's own crumb, first in every trail.
const home = () => `${root.split("/").pop()!} /`;
const tipLines = (page: Page) => page.locator(".chart-tooltip:not([hidden]) > div:not([hidden])").allTextContents();

// The treemap's rectangles are painted on a canvas; its element says how many once painted.
const drawn = (page: Page) => page.locator(".treemap").getAttribute("data-drawn").then(Number);

interface LabelBox {
  name: string;
  x: number;
  y: number;
  w: number;
  h: number;
  clips: boolean;
}
// Each label's viewport, in the drawing's CSS pixels from its top left corner, with the name it
// shows (cut names without their ellipsis; a framed folder's label also holds its size).
const labelBoxes = (page: Page): Promise<LabelBox[]> =>
  page.locator(".treemap .chart-labels > svg").evaluateAll((ls) =>
    ls.map((l) => ({
      name: (l.querySelector("text")?.textContent ?? "").split("  ")[0].replace(/…$/, ""),
      x: Number(l.getAttribute("x")),
      y: Number(l.getAttribute("y")),
      w: Number(l.getAttribute("width")),
      h: Number(l.getAttribute("height")),
      clips: getComputedStyle(l).overflow === "hidden",
    })),
  );
const pointAt = (page: Page, x: number, y: number) => page.locator(".treemap").hover({ position: { x, y } });
const centre = (l: LabelBox) => ({ x: l.x + l.w / 2, y: l.y + l.h / 2 });

// Each label must lie inside the rectangle it names and clip what it holds, so a label never
// shows beyond its rectangle: both corners of its viewport point at the item it names (a few
// pixels in, clear of the sidebar's splitter, which overlaps the drawing's left edge).
async function labelsInsideRects(page: Page): Promise<{ labels: number; outside: string[] }> {
  const labels = await labelBoxes(page);
  const outside: string[] = [];
  for (const l of labels) {
    for (const [x, y] of [[l.x + 5, l.y + 4], [l.x + l.w - 4, l.y + l.h - 4]]) {
      await pointAt(page, x, y);
      const title = (await tipLines(page))[0] ?? "";
      if (!l.clips || !title.startsWith(l.name)) outside.push(`${l.name} at ${String(x)}, ${String(y)}: ${title}`);
    }
  }
  await page.mouse.move(0, 0);
  return { labels: labels.length, outside };
}

// The colour painted at each label's centre (labels are not on the canvas, so this is the fill
// of the rectangle each names), as #rrggbb.
const fillsUnderLabels = async (page: Page): Promise<string[]> => {
  const points = (await labelBoxes(page)).map(centre);
  return page.locator(".treemap canvas").evaluate((canvas: HTMLCanvasElement, points) => {
    const ctx = canvas.getContext("2d")!;
    const ratio = canvas.width / canvas.clientWidth;
    return points.map(({ x, y }) => {
      const [r, g, b] = ctx.getImageData(Math.floor(x * ratio), Math.floor(y * ratio), 1, 1).data;
      return `#${[r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("")}`;
    });
  }, points);
};
const labelOf = async (page: Page, name: string) => (await labelBoxes(page)).find((l) => l.name === name)!;

const onRing = (page: Page, angle: number) =>
  drawingPoint(page, "svg.sunburst", 400 + 200 * Math.cos(angle), 300 + 200 * Math.sin(angle));

describe("the charts", () => {
  it("treemap: fills the area, labels large rectangles, a tooltip on hover and on keyboard focus", async () => {
    const { page, problems } = await scanned();
    await tab(page, "Treemap").click();
    await page.locator(".chart-levels").selectOption("1");
    await expect.poll(() => drawn(page)).toBe(3);
    // The drawing is as large as its area (whole pixels), not a scaled 800 × 600, and sharp: its
    // canvas holds a pixel per device pixel. The rectangles' opacity is the canvas's, once.
    const canvasSize = () =>
      page.locator(".treemap canvas").evaluate((c: HTMLCanvasElement) => ({
        css: [c.clientWidth, c.clientHeight],
        pixels: [c.width, c.height],
        ratio: devicePixelRatio,
        opacity: getComputedStyle(c).opacity,
      }));
    const areaBox = await page.locator(".chart-area").boundingBox();
    const whole = (box: { width: number; height: number }) => [Math.floor(box.width), Math.floor(box.height)];
    await expect.poll(canvasSize).toEqual({ css: whole(areaBox!), pixels: whole(areaBox!), ratio: 1, opacity: "0.8" });
    await expect.poll(() => page.locator(".chart-labels text").allTextContents()).toEqual([
      "photos",
      "410.16 KB",
      "movie.mkv",
      "292.97 KB",
      "project",
      "214.84 KB",
    ]);
    expect(await labelsInsideRects(page)).toEqual({ labels: 3, outside: [] });

    const movie = centre(await labelOf(page, "movie.mkv"));
    await pointAt(page, movie.x, movie.y);
    await expect.poll(() => tipLines(page)).toEqual(["movie.mkv", "292.97 KB · 31.9% of this folder", "1 item · .mkv file · Video"]);
    await page.screenshot({ path: join(artifactDir, "charts-treemap-tooltip.png") });

    // Keyboard: focus the drawing, walk to the third rectangle.
    await page.mouse.move(0, 0);
    await page.locator(".treemap").focus();
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowRight");
    await expect.poll(() => tipLines(page)).toEqual(["project", "214.84 KB · 23.4% of this folder", "8 items · Folder"]);
    await expect.poll(() => page.locator("rect.focus-ring").count()).toBe(1);

    // A click on a file picks it for the details and stays in the folder.
    await page.locator(".treemap").click({ position: movie });
    await expect.poll(() => page.locator(".details-panel h3").textContent()).toBe("movie.mkv");
    await expect
      .poll(() => page.locator(".details-panel p").allTextContents())
      .toEqual([`Path: ${join(root, "movie.mkv")}`, "Size: 292.97 KB", "Items: 1", "Type: File"]);
    await expect.poll(() => crumbs(page)).toEqual([home()]);

    // The drawing follows the window.
    await page.setViewportSize({ width: 900, height: 700 });
    const smaller = await page.locator(".chart-area").boundingBox();
    await expect.poll(canvasSize).toEqual({ css: whole(smaller!), pixels: whole(smaller!), ratio: 1, opacity: "0.8" });
    expect(await labelsInsideRects(page)).toMatchObject({ outside: [] });
    expect(problems).toEqual([]);
    await page.close();
  });

  it("treemap: three nested levels, each folder framed with its children inside", async () => {
    const { page, problems } = await scanned();
    await tab(page, "Treemap").click();
    await page.locator(".chart-levels").selectOption("3");
    // 3 top, photos' 4200 files, project's src and docs, src's lib and main.c, docs' manual.pdf.
    // Folders' children arrive one answer at a time; on a busy machine that takes a while.
    await expect.poll(() => drawn(page), { timeout: 15_000 }).toBe(3 + 4200 + 2 + 2 + 1);
    const labels = await page.locator(".chart-labels text").allTextContents();
    expect(labels.some((t) => t.startsWith("src"))).toBe(true);
    expect(labels.some((t) => t.startsWith("main.c"))).toBe(true);
    expect(await labelsInsideRects(page)).toMatchObject({ outside: [] });
    // A photo inside the framed photos folder, under the pointer.
    const photos = await labelOf(page, "photos");
    await pointAt(page, photos.x + 10, photos.y + 30);
    await expect.poll(async () => (await tipLines(page))[0]).toMatch(/^img\d{4}\.jpg$/);
    await page.screenshot({ path: join(artifactDir, "charts-treemap-three-levels.png") });

    // The choice outlives the page.
    await page.reload();
    await expect.poll(() => page.locator(".header h1").count()).toBe(1);
    expect(await page.evaluate(() => localStorage.getItem("dorvane.chartLevels"))).toBe("3");
    expect(problems).toEqual([]);
    await page.close();
  });

  it("sunburst: tooltips, the merged ring of 4,200 small files, the centre names the folder", async () => {
    const { page, problems } = await scanned();
    await tab(page, "Sunburst").click();
    await page.locator(".chart-levels").selectOption("1");
    await expect.poll(() => page.locator("svg.sunburst path").count()).toBe(3);
    // movie.mkv sweeps from 44.7% to 76.6% of the ring: a click on it picks it for the details.
    let at = await onRing(page, 3.8);
    await page.mouse.click(at.x, at.y);
    await expect.poll(() => page.locator(".details-panel h3").textContent()).toBe("movie.mkv");
    expect(await crumbs(page)).toEqual([home()]);
    expect(await page.locator("svg.sunburst path").count()).toBe(3);
    at = await onRing(page, 1);
    await page.mouse.move(at.x, at.y);
    await expect.poll(() => tipLines(page)).toEqual(["photos", "410.16 KB · 44.7% of this folder", "4201 items · Folder"]);
    await page.mouse.click(at.x, at.y);
    await expect.poll(() => crumbs(page)).toEqual([home(), "photos /"]);
    await expect.poll(() => page.locator("svg.sunburst path").count()).toBe(1);
    await expect.poll(() => page.locator("svg.sunburst .chart-labels text").allTextContents()).toEqual(["4200 small items"]);
    await expect.poll(() => page.locator(".sunburst-centre text").allTextContents()).toEqual(["photos", "410.16 KB"]);
    at = await onRing(page, 4);
    await page.mouse.move(at.x, at.y);
    await expect.poll(() => tipLines(page)).toEqual(["4200 small items", "410.16 KB · 100.0% of this folder"]);
    await page.screenshot({ path: join(artifactDir, "charts-sunburst-4200.png") });

    // Three rings from the root.
    await page.keyboard.press("Escape");
    await page.locator(".chart-levels").selectOption("3");
    await expect.poll(() => page.locator("svg.sunburst path").count()).toBe(3 + 1 + 2 + 2 + 1);
    await page.screenshot({ path: join(artifactDir, "charts-sunburst-three-rings.png") });
    expect(problems).toEqual([]);
    await page.close();
  });

  it("colour by file type with a legend, and the table of types lighting the treemap", async () => {
    const { page, problems } = await scanned();
    await tab(page, "Treemap").click();
    await page.locator(".chart-levels").selectOption("1");
    await page.locator(".chart-controls button", { hasText: "by file type" }).click();
    await expect.poll(() => page.locator(".chart-legend li").allTextContents()).toEqual([
      "Images410.16 KB",
      "Video292.97 KB",
      "Documents87.89 KB",
      "Code126.95 KB",
    ]);
    // photos, movie.mkv, project.
    await expect.poll(() => fillsUnderLabels(page)).toEqual(["#3d4a5c", "#ba68c8", "#3d4a5c"]);
    await page.screenshot({ path: join(artifactDir, "charts-colour-by-type.png") });

    await tab(page, "Types").click();
    const rows = () =>
      page.locator(".types-table tbody tr").evaluateAll((trs) => trs.map((tr) => [...tr.children].map((td) => td.textContent)));
    await expect.poll(rows).toEqual([
      [".jpg", "410.16 KB", "4200", "44.7%"],
      [".mkv", "292.97 KB", "1", "31.9%"],
      [".c", "107.42 KB", "2", "11.7%"],
      [".pdf", "87.89 KB", "1", "9.6%"],
      [".h", "19.53 KB", "1", "2.1%"],
    ]);
    await page.locator(".types-table tbody tr", { hasText: ".mkv" }).hover();
    await expect.poll(() => fillsUnderLabels(page)).toEqual(["#2a3140", "#ba68c8", "#2a3140"]);
    await page.screenshot({ path: join(artifactDir, "charts-types.png") });
    expect(problems).toEqual([]);
    await page.close();
  });
});
