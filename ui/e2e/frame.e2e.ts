// The frame against the real program: a scan from the header to the details panel, the error
// banner, cancelling, the settings dialog, Escape, and names that look like markup.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";
import { artifactDir, openBrowser, openPage, type Session } from "./browser";

const address = inject("address");
const HOSTILE = "<img src=x onerror=alert(1)>";

let session: Session;
let base: string;
// A scan root whose own name, and a file's name inside it, are markup.
let root: string;

beforeAll(async () => {
  session = await openBrowser();
  base = mkdtempSync(join(tmpdir(), "dorvane-frame-"));
  root = join(base, HOSTILE);
  mkdirSync(join(root, "sub"), { recursive: true });
  writeFileSync(join(root, HOSTILE), Buffer.alloc(2048, 1));
  writeFileSync(join(root, "sub", "data.bin"), Buffer.alloc(1024, 1));
  mkdirSync(artifactDir, { recursive: true });
});
afterAll(async () => {
  await session?.close();
  rmSync(base, { recursive: true, force: true });
});

const startButton = (page: Page) => page.locator(".controls button").first();

async function scan(page: Page, path: string) {
  await page.getByPlaceholder("Path to scan...").fill(path);
  await startButton(page).click();
}

describe("the frame", () => {
  it("scans from the header and shows the root in the details panel", async () => {
    const { page, problems } = await openPage(session, address);
    await page.screenshot({ path: join(artifactDir, "idle.png") });
    // Idle, or showing what the program still holds from an earlier test.
    await page.locator(".empty-state, .report").first().waitFor();

    await scan(page, root);
    // The page may open on an earlier result the program still holds; this scan replaces it.
    await expect.poll(() => page.locator(".details-panel h3, .details-panel p").allTextContents(), { timeout: 20_000 }).toEqual([
      HOSTILE,
      `Path: ${root}`,
      "Size: 3 KB",
      "Items: 4",
      "Type: Directory",
    ]);
    await expect(startButton(page).textContent()).resolves.toBe("Start Scan");
    // Markup in names stays text everywhere it is shown.
    await expect(page.locator("#root img").count()).resolves.toBe(0);
    await page.screenshot({ path: join(artifactDir, "scanned.png") });

    expect(problems).toEqual([]);
    await page.close();
  });

  it("shows a missing path in the banner until it is closed", async () => {
    const { page, problems } = await openPage(session, address);
    const missing = join(base, "no such folder");
    await scan(page, missing);
    const banner = page.locator(".error");
    await banner.waitFor();
    await expect(banner.evaluate((e) => e.firstChild?.textContent)).resolves.toBe(
      `Path not found: ${missing}`,
    );
    await expect(startButton(page).isEnabled()).resolves.toBe(true);
    await banner.locator("button").click();
    await banner.waitFor({ state: "detached" });
    expect(problems).toEqual([]);
    await page.close();
  });

  it("shows progress while scanning the whole file system, and cancels", async () => {
    const { page, problems } = await openPage(session, address);
    await scan(page, "/");
    await expect(startButton(page).textContent()).resolves.toBe("Scanning...");
    await expect(startButton(page).isDisabled()).resolves.toBe(true);
    const line = page.locator(".progress-text");
    await line.waitFor();
    await expect(line.textContent()).resolves.toMatch(/^Scanning: \/.* \| [\d,]+ files \| [\d.]+ [KMGTP]?B$/);
    await page.getByRole("button", { name: "Cancel Scan" }).click();
    await expect(page.locator(".error").evaluate((e) => e.firstChild?.textContent)).resolves.toBe(
      "Scan was cancelled",
    );
    await expect(page.getByRole("button", { name: "Cancel Scan" }).count()).resolves.toBe(0);
    await expect(startButton(page).textContent()).resolves.toBe("Start Scan");
    expect(problems).toEqual([]);
    await page.close();
  });

  it("keeps the header's path and the settings' path the same, and applies settings as typed", async () => {
    const { page, problems } = await openPage(session, address);
    await page.getByPlaceholder("Path to scan...").fill("/from/header");
    await page.getByTitle("Settings", { exact: true }).click();
    const dialogPath = page.locator("#default-path");
    await expect(dialogPath.inputValue()).resolves.toBe("/from/header");
    await dialogPath.fill(root);
    await expect(page.getByPlaceholder("Path to scan...").inputValue()).resolves.toBe(root);

    // Exclude the file with the markup name, and save.
    await page.locator("#exclude-patterns").fill(`\n  \n${HOSTILE}`);
    await page.getByRole("button", { name: "Save" }).click();
    await expect(page.locator(".settings-overlay").count()).resolves.toBe(0);
    await startButton(page).click();
    await expect.poll(() => page.locator(".details-panel p").nth(1).textContent(), { timeout: 20_000 }).toBe("Size: 1 KB");
    // Put the settings back for the tests after this one (they are remembered).
    await page.getByTitle("Settings", { exact: true }).click();
    await page.locator("#exclude-patterns").fill("");
    await page.getByRole("button", { name: "Save" }).click();
    expect(problems).toEqual([]);
    await page.close();
  });
});
