// Scans as files against the real program: export the scan, change the folder, scan again and
// compare with the export; "What grew" names the grown deep file first, then the added folder
// and the removed file.
import { mkdirSync, mkdtempSync, rmSync, truncateSync, unlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Dialog, Page } from "playwright-core";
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

// Runs one of the header's scan-file actions through its menu.
async function scanFileAction(page: Page, action: "Export scan…" | "Compare with…") {
  await page.getByRole("button", { name: "Scan files" }).click();
  await page.getByRole("menuitem", { name: action }).click();
}

async function scanAndWait(page: Page, items: number) {
  await page.getByPlaceholder("Path to scan...").fill(root);
  await page.locator(".controls button").first().click();
  await expect
    .poll(() => page.locator(".details-panel p").allTextContents(), { timeout: 20_000 })
    .toContain(`Items: ${String(items)}`);
}

// Answers the dialogs to come, in order: a text accepts a prompt with it, true accepts a
// confirm, false dismisses it.
function answerDialogs(page: Page, answers: (string | boolean)[]) {
  const left = [...answers];
  const handler = (d: Dialog) => {
    const a = left.shift();
    if (left.length === 0) page.off("dialog", handler);
    void (a === false ? d.dismiss() : d.accept(typeof a === "string" ? a : undefined));
  };
  page.on("dialog", handler);
}

describe("scans as files", () => {
  it("exports, then lists what grew since the export", async () => {
    const { page, problems } = await openPage(session, address);
    // This test answers the dialogs itself (openPage's guard dismisses and reports them).
    page.removeAllListeners("dialog");
    await scanAndWait(page, 7);

    const saved = join(base, "before.json");
    answerDialogs(page, [saved]);
    await scanFileAction(page, "Export scan…");
    await expect.poll(() => page.locator(".scan-files-message").textContent()).toBe(`Scan exported to ${saved}`);

    // An existing file is replaced only after the user agrees.
    answerDialogs(page, [saved, false]);
    await scanFileAction(page, "Export scan…");
    await expect.poll(() => page.locator(".scan-files-message").textContent()).toBe("Export cancelled");

    truncateSync(join(root, "a", "b", "c", "grows.log"), 200_000);
    mkdirSync(join(root, "added"));
    writeFileSync(join(root, "added", "one"), Buffer.alloc(3000, 1));
    unlinkSync(join(root, "gone.txt"));
    await scanAndWait(page, 8);

    answerDialogs(page, [saved]);
    await scanFileAction(page, "Compare with…");
    const rows = page.locator(".what-grew li .what-grew-path");
    await expect.poll(() => rows.allTextContents()).toEqual(["a/b/c/grows.log", "added/", "gone.txt"]);
    await expect(page.locator(".what-grew li .what-grew-change").allTextContents()).resolves.toEqual([
      expect.stringMatching(/^grown \+/),
      expect.stringMatching(/^added \+/),
      expect.stringMatching(/^removed -/),
    ]);

    // The report's Change column, at the root: the folder holding the grown file, the added
    // folder, the removed file (struck through, never picked), the file that stayed.
    await page.locator(".view-tabs button", { hasText: "Report" }).click();
    const changes = () =>
      page.locator(".report-row").evaluateAll((rows) =>
        rows.map((r) => [r.querySelector(".name")!.textContent, r.querySelector(".change")!.textContent, r.classList.contains("removed")]),
      );
    await expect.poll(changes).toEqual(
      expect.arrayContaining([
        ["📁 a", "+194.34 KB", false],
        ["📁 added", "added +2.93 KB", false],
        ["📄 gone.txt", "removed -50 B", true],
        ["📄 stays", "—", false],
      ]),
    );
    // Sorted by change, largest growth first and the removed file last.
    await page.locator(".table-header button", { hasText: "Change" }).click();
    // The "What grew" list lies over the report's tools at this window size: the box is ticked
    // off by its own click event.
    await page.locator(".report-folders-first input").dispatchEvent("click");
    await expect.poll(() => page.locator(".report-row .name").allTextContents()).toEqual(["📁 a", "📁 added", "📄 stays", "📄 gone.txt"]);

    // The treemap by growth, with its legend.
    await page.locator(".view-tabs button", { hasText: "Treemap" }).click();
    await page.getByRole("button", { name: "by growth" }).dispatchEvent("click");
    await expect.poll(() => page.locator(".growth-legend li").allTextContents()).toContain("doubled or more");
    // The one refused call (the export onto an existing file, before the user's answer) is
    // logged by the browser as a failed request; nothing else went wrong.
    expect(problems).toEqual(["console: Failed to load resource: the server responded with a status of 422 (Unprocessable Entity)"]);
    await page.close();
  }, 180_000);
});
