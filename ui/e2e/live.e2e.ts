// Living in the page against the real program: a folder of 100,000 entries reached to its last
// row, the real trail after a grandchild is opened from the tree, a reload that keeps the result,
// Escape's order, Cancel in the settings, the accessibility rules on every view in both themes,
// and screenshots at two window widths.
import { rmSync } from "node:fs";
import { join } from "node:path";
import AxeBuilder from "@axe-core/playwright";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";
import { artifactDir, openBrowser, openPage, type Session } from "./browser";
import { writeTree } from "./fixture";

const address = inject("address");
const BIG = 100_000;

let session: Session;
let root: string;

// root/
//   a/b/c/deep.bin   3000 bytes            (a grandchild and below)
//   big/             f000000 … f099999, empty
//   keep.log         1000 bytes
//   note.txt         10 bytes
beforeAll(async () => {
  session = await openBrowser();
  const files: Record<string, number> = { "a/b/c/deep.bin": 3000, "keep.log": 1000, "note.txt": 10 };
  for (let i = 0; i < BIG; i++) files[`big/f${String(i).padStart(6, "0")}`] = 0;
  root = writeTree("dorvane-live-", files);
}, 120_000);
afterAll(async () => {
  await session?.close();
  rmSync(root, { recursive: true, force: true });
});

const base = () => root.split("/").pop()!;
const crumbs = (page: Page) => page.locator(".breadcrumb").allTextContents();

// Scans `path` from the header's field with Enter and waits for the scan's end. The page may
// open on an earlier result the program still holds, so the end is the start button coming
// back (Enter turns it to "Scanning..." at once), not a result on screen.
async function scanFrom(page: Page, path = root): Promise<void> {
  await page.getByPlaceholder("Path to scan...").fill(path);
  await page.getByPlaceholder("Path to scan...").press("Enter");
  await expect.poll(() => page.locator(".controls button").first().textContent(), { timeout: 30_000 }).toBe("Start Scan");
}

// Opens the page and scans `path`, waiting until the details show the new root.
async function scanned(path = root): Promise<{ page: Page; problems: string[] }> {
  const opened = await openPage(session, address);
  await opened.page.setViewportSize({ width: 1280, height: 800 });
  await scanFrom(opened.page, path);
  await expect.poll(() => opened.page.locator(".details-panel p").first().textContent()).toBe(`Path: ${path}`);
  return opened;
}

// Serious and critical findings of the accessibility rules, as short lines.
async function axeFindings(page: Page): Promise<string[]> {
  const result = await new AxeBuilder({ page }).analyze();
  return result.violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
}

describe("a page you can live in", () => {
  it("reaches the last of 100,000 entries and ticks it", async () => {
    const { page, problems } = await scanned();
    await page.locator(".report-row", { hasText: "big" }).click();
    await expect.poll(() => page.locator(".report-grid").getAttribute("aria-rowcount"), { timeout: 30_000 }).toBe(String(BIG + 1));
    await page.locator(".sort-button", { hasText: "Name" }).click();
    // By keyboard: End moves the active row to the last one and scrolls it into sight.
    await page.locator(".report-grid").focus();
    await page.keyboard.press("End");
    const last = page.locator(`.report-row[aria-rowindex="${String(BIG + 1)}"]`);
    await expect.poll(() => last.locator(".name").textContent()).toBe("📄 f099999");
    await last.locator(".report-check input").check();
    await expect.poll(() => page.locator(".report-selected").textContent()).toBe("1 item selected · 0 B");
    // Space on the active row unticks it.
    await page.locator(".report-grid").focus();
    await page.keyboard.press(" ");
    await expect.poll(() => page.locator(".report-selected").count()).toBe(0);
    await page.keyboard.press("Backspace");
    await expect.poll(() => crumbs(page)).toEqual([`${base()} /`]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it("gives the real trail after a grandchild is opened from the tree, and Up goes one level", async () => {
    const { page, problems } = await scanned();
    const row = (name: string) => page.locator(".tree-view .tree-row").filter({ has: page.locator(".name", { hasText: new RegExp(`^${name}$`) }) });
    await row("a").locator(".tree-caret").click();
    await row("b").locator(".tree-caret").click();
    await row("c").click();
    await expect.poll(() => crumbs(page)).toEqual([`${base()} /`, "a /", "b /", "c /"]);
    // The top row clicked again changes nothing; a file is picked, not opened.
    await row("c").click();
    await row("deep.bin").click();
    await expect.poll(() => page.locator(".details-panel h3").textContent()).toBe("deep.bin");
    await expect.poll(() => crumbs(page)).toEqual([`${base()} /`, "a /", "b /", "c /"]);
    await page.getByRole("button", { name: "Up one level" }).click();
    await expect.poll(() => crumbs(page)).toEqual([`${base()} /`, "a /", "b /"]);
    await page.keyboard.press("Home");
    await expect.poll(() => crumbs(page)).toEqual([`${base()} /`]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it("keeps the result, the view and the path through a reload", async () => {
    const { page, problems } = await scanned();
    await page.locator(".view-tabs button", { hasText: "Treemap" }).click();
    await page.reload();
    await expect.poll(async () => Number(await page.locator(".treemap").getAttribute("data-drawn")), { timeout: 20_000 }).toBeGreaterThan(0);
    await expect(page.getByPlaceholder("Path to scan...").inputValue()).resolves.toBe(root);
    await expect.poll(() => crumbs(page)).toEqual([`${base()} /`]);
    await page.locator(".view-tabs button", { hasText: "Report" }).click();
    expect(problems).toEqual([]);
    await page.close();
  });

  it("keeps the result on screen through a failed scan, with the message", async () => {
    const { page, problems } = await scanned();
    await scanFrom(page, join(root, "missing"));
    await expect.poll(() => page.locator(".error").evaluate((e) => e.firstChild?.textContent)).toBe(
      `Path not found: ${join(root, "missing")}`,
    );
    await expect.poll(() => page.locator(".report-title").textContent()).toBe(base());
    await expect(page.locator(".report-row").count()).resolves.toBe(4);
    expect(problems).toEqual([]);
    await page.close();
  });

  it("closes the settings before the clean-up panel with Escape, and only then returns to the root", async () => {
    const { page, problems } = await scanned();
    await page.locator(".report-row", { hasText: "a" }).first().click();
    await expect.poll(() => crumbs(page)).toEqual([`${base()} /`, "a /"]);
    await page.getByRole("button", { name: "Detect Cleanup" }).click();
    await page.locator(".cleanup-panel").waitFor();
    await page.getByTitle("Settings", { exact: true }).click();
    await page.locator("#default-path").fill("/somewhere/else");

    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".settings-overlay").count()).toBe(0);
    await expect(page.locator(".cleanup-panel").count()).resolves.toBe(1);
    await expect(page.getByPlaceholder("Path to scan...").inputValue()).resolves.toBe(root);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".cleanup-panel").count()).toBe(0);
    await expect(crumbs(page)).resolves.toEqual([`${base()} /`, "a /"]);
    await page.keyboard.press("Escape");
    await expect.poll(() => crumbs(page)).toEqual([`${base()} /`]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it("puts the settings back on Cancel: the pattern typed is not applied", async () => {
    const { page, problems } = await scanned();
    await page.getByTitle("Settings", { exact: true }).click();
    await page.locator("#exclude-patterns").fill("*.log");
    await page.locator("#max-depth").fill("1");
    await expect(page.locator(".limits-badge").textContent()).resolves.toBe("1 exclude · depth 1");
    await page.getByRole("button", { name: "Cancel" }).click();
    await expect(page.locator(".limits-badge").count()).resolves.toBe(0);
    await scanFrom(page);
    await expect.poll(() => page.locator(".report-row .name").allTextContents()).toContain("📄 keep.log");
    expect(problems).toEqual([]);
    await page.close();
  });

  it("says a folder below the depth limit was counted but not kept", async () => {
    const opened = await openPage(session, address);
    const page = opened.page;
    await page.getByTitle("Settings", { exact: true }).click();
    await page.locator("#max-depth").fill("1");
    await page.getByRole("button", { name: "Save" }).click();
    await scanFrom(page);
    await expect.poll(() => page.locator(".report-row .name").allTextContents()).toContain("📁 a");
    await page.locator(".report-row", { hasText: "📁 a" }).click();
    await expect.poll(() => page.locator(".report-note").textContent()).toBe(
      "Contents counted but not kept: this folder lies below the scan's depth limit.",
    );
    await page.getByTitle("Settings", { exact: true }).click();
    await page.locator("#max-depth").fill("");
    await page.getByRole("button", { name: "Save" }).click();
    expect(opened.problems).toEqual([]);
    await page.close();
  });

  it("passes the accessibility rules on every view, in both themes, fits 1024 to 1920 wide, and is shot at each", async () => {
    const { page, problems } = await scanned();
    const findings: string[] = [];
    for (const scheme of ["dark", "light"] as const) {
      await page.emulateMedia({ colorScheme: scheme });
      for (const view of ["Report", "Treemap", "Sunburst"]) {
        await page.locator(".view-tabs button", { hasText: view }).click();
        await page.locator(".visualization > *").first().waitFor();
        findings.push(...(await axeFindings(page)).map((f) => `${scheme} ${view} ${f}`));
      }
      await page.locator(".view-tabs button", { hasText: "Report" }).click();
      // Opened from the keyboard: a pointer left over the button would be checked in its hover colours.
      await page.getByRole("button", { name: "Scan files" }).focus();
      await page.keyboard.press("ArrowDown");
      await page.getByRole("menu").waitFor();
      findings.push(...(await axeFindings(page)).map((f) => `${scheme} scan-files menu ${f}`));
      await page.keyboard.press("Escape");
      await page.getByTitle("Settings", { exact: true }).click();
      findings.push(...(await axeFindings(page)).map((f) => `${scheme} settings ${f}`));
      await page.keyboard.press("Escape");
      await page.locator(".report-row .report-check input").first().check();
      await page.getByRole("button", { name: "Review Cleanup…" }).click();
      await page.locator(".cleanup-panel").waitFor();
      findings.push(...(await axeFindings(page)).map((f) => `${scheme} clean-up ${f}`));
      await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "Clear" }).click();
    }
    expect(findings).toEqual([]);

    await page.emulateMedia({ colorScheme: "dark" });
    for (const width of [1024, 1200, 1920]) {
      await page.setViewportSize({ width, height: 800 });
      // Nothing in the header runs off the window, and every view's tab is whole.
      const fits = await page.evaluate(() => {
        const header = document.querySelector(".header")!;
        const tabs = document.querySelector(".view-tabs")!.getBoundingClientRect();
        const cut = [...document.querySelectorAll(".view-tabs button")].filter((t) => t.getBoundingClientRect().right > tabs.right + 0.5);
        return { header: header.scrollWidth <= header.clientWidth, cut: cut.map((t) => t.textContent) };
      });
      expect(fits, `at ${String(width)} px`).toEqual({ header: true, cut: [] });
      await page.locator(".report-row", { hasText: "big" }).click();
      await expect.poll(() => page.locator(".report-grid").getAttribute("aria-rowcount"), { timeout: 30_000 }).toBe(String(BIG + 1));
      await page.screenshot({ path: join(artifactDir, `live-report-${String(width)}.png`) });
      await page.keyboard.press("Home");
      await page.screenshot({ path: join(artifactDir, `live-root-${String(width)}.png`) });
    }
    await page.emulateMedia({ colorScheme: "light" });
    await page.screenshot({ path: join(artifactDir, "live-root-1920-light.png") });
    expect(problems).toEqual([]);
    await page.close();
  }, 240_000);

  it("passes the accessibility rules before any scan", async () => {
    const { page } = await openPage(session, address);
    await page.locator(".empty-state, .report").first().waitFor();
    expect(await axeFindings(page)).toEqual([]);
    await page.close();
  });
});
