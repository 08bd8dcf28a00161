// A user's whole way through the program, on either system's build (Linux, or Windows under
// Wine): scan a folder, browse into a folder and back, detect clean-up candidates, move one
// duplicate to the (test's own) trash. The moved file must be in that trash and nothing else on
// disk may change.
import { rmSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";
import { openBrowser, openPage, type Session } from "./browser";
import { hostPath, writeTree } from "./fixture";
import {
  barTexts,
  button,
  expectInTrash,
  listing,
  poll,
  reportRow,
  rowOf,
  rows,
  trashEntries,
  without,
} from "./panel";

const address = inject("address");
const trashHome = inject("trashHome");
const system = inject("hostSystem");
// What the page calls the trash on that system.
const trashName = system === "windows" ? "Recycle Bin" : "Trash";

const beach = Buffer.alloc(30_000, "p");
const files: Record<string, Buffer | number> = {
  "photos/beach.jpg": beach,
  "photos/cat.jpg": 2000,
  "backup/beach.jpg": beach,
  "docs/a.txt": 1000,
  "docs/b.txt": 3000,
  "Temp/build-cache.tmp": 1500,
  "notes.txt": 500,
};

let session: Session;
let root: string;

beforeAll(async () => {
  session = await openBrowser();
  root = writeTree("dorvane-journey-", files);
});
afterAll(async () => {
  await session?.close();
  rmSync(root, { recursive: true, force: true });
});

// A fixture entry as this machine names it, and as the program under test shows it.
const at = (name: string) => join(root, name);
const shown = (name: string) => hostPath(system, at(name));
const names = (page: Page) => page.locator(".report-row .name").allTextContents();
const crumbs = (page: Page) => page.locator(".breadcrumb").allTextContents();

describe(`the journey through the ${system} build`, () => {
  it("scans, browses, detects and moves a duplicate to the trash, changing nothing else", async () => {
    const before = listing(root);
    const trashBefore = trashEntries(trashHome);
    const { page, problems } = await openPage(session, address);

    await page.getByPlaceholder("Path to scan...").fill(shown(""));
    await button(page, "Start Scan").click();
    await page.locator(".details-panel").waitFor();
    await poll(() => page.locator(".report-meta").textContent()).toBe("66.41 KB total · 4 folders · 1 file");
    await expect(names(page)).resolves.toEqual(["📁 photos", "📁 backup", "📁 docs", "📁 Temp", "📄 notes.txt"]);
    await expect(reportRow(page, shown("photos")).locator(".size").textContent()).resolves.toBe("31.25 KB");

    // Into docs from its row, and back to the root.
    const home = `${root.split("/").pop()!} /`;
    await reportRow(page, shown("docs")).locator(".name").click();
    await poll(() => page.locator(".report-title").getAttribute("title")).toBe(shown("docs"));
    await poll(() => names(page)).toEqual(["📄 b.txt", "📄 a.txt"]);
    await expect(crumbs(page)).resolves.toEqual([home, "docs /"]);
    await page.keyboard.press("Escape");
    await poll(() => crumbs(page)).toEqual([home]);
    await poll(() => names(page)).toHaveLength(5);

    // The temporary file, then the duplicate pair: the copy the program keeps, then the other.
    await button(page, "Detect Cleanup").click();
    await page.locator(".cleanup-panel").waitFor();
    await poll(() => rows(page).then((r) => r.length)).toBe(3);
    const detected = await rows(page);
    const kept = detected[1][1]!;
    expect([shown("photos/beach.jpg"), shown("backup/beach.jpg")]).toContain(kept);
    const copyName = kept === shown("photos/beach.jpg") ? "backup/beach.jpg" : "photos/beach.jpg";
    expect(detected).toEqual([
      ["[TempFiles]", shown("Temp/build-cache.tmp"), "1.46 KB", "Temporary/cache file: build-cache.tmp"],
      ["[Kept]", kept, "29.3 KB", "Stays: the other copies of this set are duplicates of it"],
      ["[Duplicates]", shown(copyName), "29.3 KB", `Duplicate of ${kept} (30000 bytes)`],
    ]);

    await rowOf(page, shown(copyName)).locator("input[type=checkbox]").check();
    await button(page, "Review Selection (1 item)").click();
    await button(page, `Move to ${trashName} (29.3 KB)`).click();
    await poll(() => barTexts(page)).toEqual(["✓ Cleanup Complete - Removed 1 item, freed 29.3 KB"]);
    await expect(page.locator(".cleanup-failures").count()).resolves.toBe(0);

    // In the test's trash, recorded under this machine's path; nothing else moved or deleted.
    expectInTrash(trashHome, at(copyName), beach);
    expect(trashEntries(trashHome).filter((e) => !trashBefore.includes(e))).toHaveLength(1);
    expect(listing(root)).toEqual(without(before, [at(copyName)]));
    // The scan no longer counts it.
    await poll(() => page.locator(".report-meta").textContent()).toMatch(/^37\.11 KB total/);
    expect(problems).toEqual([]);
    await page.close();
  });
});
