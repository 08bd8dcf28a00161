// Scans as files against the real program: export the scan, change the folder, scan again and
// compare with the export; "What grew" names the grown deep file first, then the added folder
// and the removed file.
import { mkdirSync, mkdtempSync, rmSync, truncateSync, unlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";
import { openBrowser, openPage, type Session } from "./browser";

const address = inject("address");

let session: Session;
let base: string;
let root: string;

beforeAll(async () => {
  session = await openBrowser();
  base = mkdtempSync(join(tmpdir(), "dorvane-scanfiles-"));
  root = join(base, "fx");
  mkdirSync(join(root, "a", "b", "c"), { recursive: true });
  writeFileSync(join(root, "a", "b", "c", "grows.log"), Buffer.alloc(1000, 1));
  writeFileSync(join(root, "gone.txt"), Buffer.alloc(50, 1));
  writeFileSync(join(root, "stays"), Buffer.alloc(4000, 1));
});
afterAll(async () => {
  await session?.close();
  rmSync(base, { recursive: true, force: true });
});

async function scanAndWait(page: Page, items: number) {
  await page.getByPlaceholder("Path to scan...").fill(root);
  await page.locator(".controls button").first().click();
  await expect
    .poll(() => page.locator(".details-panel p").allTextContents(), { timeout: 20_000 })
    .toContain(`Items: ${String(items)}`);
}

// Answers the next prompt (or confirm) with `text`.
function answerNext(page: Page, text: string) {
  page.once("dialog", (d) => void d.accept(text));
}

describe("scans as files", () => {
  it("exports, then lists what grew since the export", async () => {
    const { page, problems } = await openPage(session, address);
    await scanAndWait(page, 7);

    const saved = join(base, "before.json");
    answerNext(page, saved);
    await page.getByRole("button", { name: "Export scan…" }).click();
    await expect.poll(() => page.locator(".scan-files-message").textContent()).toBe(`Scan exported to ${saved}`);

    // An existing file is replaced only after the user agrees.
    answerNext(page, saved);
    page.once("dialog", () => {
      page.once("dialog", (d) => void d.dismiss());
    });
    await page.getByRole("button", { name: "Export scan…" }).click();
    await expect.poll(() => page.locator(".scan-files-message").textContent()).toBe("Export cancelled");

    truncateSync(join(root, "a", "b", "c", "grows.log"), 200_000);
    mkdirSync(join(root, "added"));
    writeFileSync(join(root, "added", "one"), Buffer.alloc(3000, 1));
    unlinkSync(join(root, "gone.txt"));
    await scanAndWait(page, 8);

    answerNext(page, saved);
    await page.getByRole("button", { name: "Compare with…" }).click();
    const rows = page.locator(".what-grew li .what-grew-path");
    await expect.poll(() => rows.allTextContents()).toEqual(["a/b/c/grows.log", "added/", "gone.txt"]);
    await expect(page.locator(".what-grew li .what-grew-change").allTextContents()).resolves.toEqual([
      expect.stringMatching(/^grown \+/),
      expect.stringMatching(/^added \+/),
      expect.stringMatching(/^removed -/),
    ]);
    expect(problems).toEqual([]);
    await page.close();
  });
});
