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

// Each label's viewport must lie inside the rectangle it names (same corner, in drawing units)
// and clip what it holds, so a label never shows beyond its rectangle.
async function labelsInsideRects(page: Page): Promise<{ labels: number; outside: number }> {
  return page.locator("svg.treemap").evaluate((svg) => {
    const num = (e: Element, a: string) => Number(e.getAttribute(a));
    const rects = [...svg.querySelectorAll("rect[data-i]")];
    const labels = [...svg.querySelectorAll(".chart-labels > svg")];
    let outside = 0;
    for (const l of labels) {
      const host = rects.find((r) => num(r, "x") === num(l, "x") && num(r, "y") === num(l, "y"));
      const fits =
        host !== undefined &&
        num(l, "width") <= num(host, "width") &&
        num(l, "height") <= num(host, "height") &&
        getComputedStyle(l).overflow === "hidden";
      if (!fits) outside++;
    }
    return { labels: labels.length, outside };
  });
}

const onRing = (page: Page, angle: number) =>
  drawingPoint(page, "svg.sunburst", 400 + 200 * Math.cos(angle), 300 + 200 * Math.sin(angle));

describe("the charts", () => {
  it("treemap: fills the area, labels large rectangles, a tooltip on hover and on keyboard focus", async () => {
    const { page, problems } = await scanned();
    await tab(page, "Treemap").click();
    await page.locator(".chart-levels").selectOption("1");
    await expect.poll(() => page.locator("svg.treemap rect").count()).toBe(3);
    // The drawing is as large as its area, not a scaled 800 × 600.
    const [svgBox, areaBox] = await Promise.all([
      page.locator("svg.treemap").boundingBox(),
      page.locator(".chart-area").boundingBox(),
    ]);
    expect(svgBox).toEqual(areaBox);
    await expect
      .poll(() => page.locator("svg.treemap").getAttribute("viewBox"))
      .toBe(`0 0 ${String(Math.floor(areaBox!.width))} ${String(Math.floor(areaBox!.height))}`);
    await expect.poll(() => page.locator(".chart-labels text").allTextContents()).toEqual([
      "photos",
      "410.16 KB",
      "movie.mkv",
      "292.97 KB",
      "project",
      "214.84 KB",
    ]);
    expect(await labelsInsideRects(page)).toEqual({ labels: 3, outside: 0 });

    await page.locator("svg.treemap rect").nth(1).hover();
    await expect.poll(() => tipLines(page)).toEqual(["movie.mkv", "292.97 KB · 31.9% of this folder", "1 item · .mkv file · Video"]);
    await page.screenshot({ path: join(artifactDir, "charts-treemap-tooltip.png") });

    // Keyboard: focus the drawing, walk to the third rectangle.
    await page.mouse.move(0, 0);
    await page.locator("svg.treemap").focus();
    for (let i = 0; i < 3; i++) await page.keyboard.press("ArrowRight");
    await expect.poll(() => tipLines(page)).toEqual(["project", "214.84 KB · 23.4% of this folder", "8 items · Folder"]);
    await expect.poll(() => page.locator("rect.focus-ring").count()).toBe(1);

    // A click on a file picks it for the details and stays in the folder.
    await page.locator("svg.treemap rect").nth(1).click();
    await expect.poll(() => page.locator(".details-panel h3").textContent()).toBe("movie.mkv");
    await expect
      .poll(() => page.locator(".details-panel p").allTextContents())
      .toEqual([`Path: ${join(root, "movie.mkv")}`, "Size: 292.97 KB", "Items: 1", "Type: File"]);
    await expect.poll(() => crumbs(page)).toEqual([home()]);

    // The drawing follows the window.
    await page.setViewportSize({ width: 900, height: 700 });
    const smaller = await page.locator(".chart-area").boundingBox();
    await expect
      .poll(() => page.locator("svg.treemap").getAttribute("viewBox"))
      .toBe(`0 0 ${String(Math.floor(smaller!.width))} ${String(Math.floor(smaller!.height))}`);
    expect(await labelsInsideRects(page)).toMatchObject({ outside: 0 });
    expect(problems).toEqual([]);
    await page.close();
  });

  it("treemap: three nested levels, each folder framed with its children inside", async () => {
    const { page, problems } = await scanned();
    await tab(page, "Treemap").click();
    await page.locator(".chart-levels").selectOption("3");
    // 3 top, photos' 4200 files, project's src and docs, src's lib and main.c, docs' manual.pdf.
    // Folders' children arrive one answer at a time; on a busy machine that takes a while.
    await expect
      .poll(() => page.locator("svg.treemap rect[data-i]").count(), { timeout: 15_000 })
      .toBe(3 + 4200 + 2 + 2 + 1);
    const labels = await page.locator(".chart-labels text").allTextContents();
    expect(labels.some((t) => t.startsWith("src"))).toBe(true);
    expect(labels.some((t) => t.startsWith("main.c"))).toBe(true);
    expect(await labelsInsideRects(page)).toMatchObject({ outside: 0 });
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
    await expect
      .poll(() => page.locator("svg.treemap rect[data-i]").evaluateAll((rs) => rs.map((r) => r.getAttribute("fill"))))
      .toEqual(["#3d4a5c", "#ba68c8", "#3d4a5c"]);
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
    await expect
      .poll(() => page.locator("svg.treemap rect[data-i]").evaluateAll((rs) => rs.map((r) => r.getAttribute("fill"))))
      .toEqual(["#2a3140", "#ba68c8", "#2a3140"]);
    await page.screenshot({ path: join(artifactDir, "charts-types.png") });
    expect(problems).toEqual([]);
    await page.close();
  });
});
