// The four ways through a scanned tree against the real program: the view tabs, opening folders
// from the report, the sidebar tree, a treemap rectangle and a sunburst segment, the way back by
// breadcrumb, centre disc and Escape, the tree's cap and the report's reach.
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
//   hundred/  f000 … f099, file i holding (i + 1) × 100 bytes     505 000 bytes
//   many/     e000 … e249, 1000 bytes each                        250 000 bytes
//   docs/     a.txt 1000, b.txt 3000                                4 000 bytes
//   top.bin   2000 bytes
beforeAll(async () => {
  session = await openBrowser();
  const files: Record<string, number> = { "docs/a.txt": 1000, "docs/b.txt": 3000, "top.bin": 2000 };
  for (let i = 0; i < 100; i++) files[`hundred/f${String(i).padStart(3, "0")}`] = (i + 1) * 100;
  for (let i = 0; i < 250; i++) files[`many/e${String(i).padStart(3, "0")}`] = 1000;
  root = writeTree("dorvane-views-", files);
  mkdirSync(artifactDir, { recursive: true });
});
afterAll(async () => {
  await session?.close();
  rmSync(root, { recursive: true, force: true });
});

const tab = (page: Page, name: string) => page.locator(".view-tabs button", { hasText: name });
const scanned = () => openScanned(session, address, root);

const crumbs = (page: Page) => page.locator(".breadcrumb").allTextContents();
// The scan root's own crumb, first in every trail.
const home = () => `${root.split("/").pop()!} /`;
const title = (page: Page) => page.locator(".details-panel h3").textContent();
async function clickDrawing(page: Page, svg: string, x: number, y: number) {
  const at = await drawingPoint(page, svg, x, y);
  await page.mouse.click(at.x, at.y);
}

describe("the views", () => {
  it("switch with the tabs and each draws the root's children", async () => {
    const { page, problems } = await scanned();
    await expect.poll(() => page.locator(".report-meta").textContent()).toBe(
      "743.16 KB total · 3 folders · 1 file",
    );
    await expect.poll(() => page.locator(".report-row .name").allTextContents()).toEqual([
      "📁 hundred",
      "📁 many",
      "📁 docs",
      "📄 top.bin",
    ]);
    await page.screenshot({ path: join(artifactDir, "view-report.png") });

    await tab(page, "Treemap").click();
    await expect.poll(() => tab(page, "Treemap").getAttribute("class")).toBe("active");
    await expect.poll(() => page.locator(".report").count()).toBe(0);
    await expect.poll(() => page.locator(".treemap").getAttribute("data-drawn")).toBe("4");
    await page.screenshot({ path: join(artifactDir, "view-treemap.png") });

    await tab(page, "Sunburst").click();
    await expect.poll(() => page.locator(".treemap").count()).toBe(0);
    // Four segments (none is below the smallest sweep) and, at the root, no centre disc.
    await expect.poll(() => page.locator("svg.sunburst path").count()).toBe(4);
    await expect.poll(() => page.locator("svg.sunburst circle").count()).toBe(0);
    await page.screenshot({ path: join(artifactDir, "view-sunburst.png") });

    await tab(page, "Report").click();
    await expect.poll(() => page.locator(".report-row").count()).toBe(4);
    expect(problems).toEqual([]);
    await page.close();
  });

  it("open folders from a report row, the tree, a rectangle and a segment, and come back", async () => {
    const { page, problems } = await scanned();

    // Report row → breadcrumb → back by Escape.
    await page.locator(".report-row", { hasText: "docs" }).click();
    await expect.poll(() => page.locator(".report-title").textContent()).toBe("docs");
    await expect.poll(() => crumbs(page)).toEqual([home(), "docs /"]);
    await page.keyboard.press("Escape");
    await expect.poll(() => crumbs(page)).toEqual([home()]);
    await expect.poll(() => page.locator(".report-title").textContent()).toBe(root.split("/").pop());

    // Tree row, then a file inside it, which is only picked for its details; the root's crumb
    // leads back.
    await page.locator(".tree-view .tree-row", { hasText: "docs" }).click();
    await page.locator(".tree-view .tree-row", { hasText: "b.txt" }).click();
    await expect.poll(() => title(page)).toBe("b.txt");
    await expect.poll(() => crumbs(page)).toEqual([home(), "docs /"]);
    await page.locator(".breadcrumb").first().click();
    await expect.poll(() => crumbs(page)).toEqual([home()]);

    // The largest child's rectangle takes the top left corner.
    await tab(page, "Treemap").click();
    await page.locator(".treemap").click({ position: { x: 4, y: 4 } });
    await expect.poll(() => crumbs(page)).toEqual([home(), "hundred /"]);
    await expect.poll(() => page.locator(".treemap").getAttribute("data-drawn")).toBe("100");
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".treemap").getAttribute("data-drawn")).toBe("4");

    // The first segment is the first child; the centre disc goes back up and disappears.
    await tab(page, "Sunburst").click();
    // "hundred" holds two thirds of the ring from angle 0; one radian in, midway across the ring.
    await clickDrawing(page, "svg.sunburst", 400 + 200 * Math.cos(1), 300 + 200 * Math.sin(1));
    await expect.poll(() => crumbs(page)).toEqual([home(), "hundred /"]);
    // Files of 800 bytes or less sweep no more than 0.01 rad of 505 000 bytes: 92 are drawn on
    // their own and the eight thin ones as one merged segment.
    await expect.poll(() => page.locator("svg.sunburst path").count()).toBe(93);
    await page.locator("svg.sunburst circle").click();
    await expect.poll(() => crumbs(page)).toEqual([home()]);
    await expect.poll(() => page.locator("svg.sunburst circle").count()).toBe(0);
    expect(problems).toEqual([]);
    await page.close();
  });

  it("cap the tree at 40 child rows; the report reaches every entry", async () => {
    const { page, problems } = await scanned();
    await page.locator(".report-row", { hasText: "hundred" }).click();
    await expect.poll(() => page.locator(".tree-view .tree-row").count()).toBe(41);
    // The 40 largest, largest first.
    await expect.poll(() => page.locator(".tree-view .name").nth(1).textContent()).toBe("f099");
    await expect.poll(() => page.locator(".tree-view .name").nth(40).textContent()).toBe("f060");

    await page.keyboard.press("Escape");
    await page.locator(".report-row", { hasText: "many" }).click();
    await expect.poll(() => page.locator(".report-grid").getAttribute("aria-rowcount")).toBe("251");
    // Sorted by name, the end of the table is the last name.
    await page.locator(".sort-button", { hasText: "Name" }).click();
    await page.locator(".table-view").evaluate((el) => (el.scrollTop = el.scrollHeight));
    await expect.poll(() => page.locator(".report-row .name").last().textContent()).toBe("📄 e249");
    expect(problems).toEqual([]);
    await page.close();
  });
});
