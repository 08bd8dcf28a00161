// The size measure and the one-file-system setting against the real program: the switch turns
// the report's order, shares and total between apparent sizes and disk usage, survives a
// reload, and keeps the page accessible; the setting reaches the scan's options and is kept.
import { rmSync } from "node:fs";
import { join } from "node:path";
import AxeBuilder from "@axe-core/playwright";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";
import { artifactDir, openBrowser, openScanned, type Session } from "./browser";
import { writeTree } from "./fixture";

const address = inject("address");

let session: Session;
let root: string;

// root/
//   sparse.img     200,000 bytes            4 KiB on disk (mostly a hole)
//   note.txt         5,000 bytes            8 KiB on disk
//   photos/          3 × 1,000 bytes       16 KiB on disk (a block each, and the folder's own)
beforeAll(async () => {
  session = await openBrowser();
  root = writeTree("dorvane-sizes-", { "sparse.img": 200_000, "note.txt": 5000, "photos/1.jpg": 1000, "photos/2.jpg": 1000, "photos/3.jpg": 1000 });
}, 60_000);
afterAll(async () => {
  await session?.close();
  rmSync(root, { recursive: true, force: true });
});

// Disk usage per name. The host's answers pass through with `allocated` set from this table, so
// the case does not depend on how the machine's file system lays out blocks.
const ON_DISK: Record<string, number> = { "sparse.img": 4096, "note.txt": 8192, photos: 16_384, "1.jpg": 4096, "2.jpg": 4096, "3.jpg": 4096 };
const ROOT_ON_DISK = 4096 + 4096 + 8192 + 16_384;

async function withDiskUsage(page: Page): Promise<void> {
  const rewrite = (n: { name: string; path: string; allocated: number }) => ({
    ...n,
    allocated: n.path === root ? ROOT_ON_DISK : (ON_DISK[n.name] ?? n.allocated),
  });
  for (const command of ["get_root_info", "get_node_children"]) {
    await page.route(`**/api/${command}`, async (route) => {
      const response = await route.fetch();
      const body: unknown = await response.json();
      const json = Array.isArray(body) ? body.map(rewrite) : body && rewrite(body as Parameters<typeof rewrite>[0]);
      await route.fulfill({ response, json });
    });
  }
}

const rows = (page: Page) =>
  page.locator(".report-row").evaluateAll((all) =>
    all.map((r) => [".name", ".size", ".percentage"].map((c) => r.querySelector(c)!.textContent)),
  );

describe("the size switch and the one-file-system setting", () => {
  it("turns the report between apparent size and disk usage, and keeps the choice through a reload", async () => {
    const { page, problems } = await openScanned(session, address, root);
    await page.setViewportSize({ width: 1280, height: 800 });
    await withDiskUsage(page);
    // Scanned again through the rewriting routes.
    await page.getByRole("button", { name: "Start Scan" }).click();
    await expect.poll(() => page.getByRole("button", { name: "Start Scan" }).isEnabled(), { timeout: 30_000 }).toBe(true);
    await expect.poll(() => rows(page)).toEqual([
      ["📁 photos", "2.93 KB", "1.4%"],
      ["📄 sparse.img", "195.31 KB", "96.2%"],
      ["📄 note.txt", "4.88 KB", "2.4%"],
    ]);

    await page.getByRole("radio", { name: "on disk" }).check();
    await expect.poll(() => rows(page)).toEqual([
      ["📁 photos", "16 KB", "50.0%"],
      ["📄 note.txt", "8 KB", "25.0%"],
      ["📄 sparse.img", "4 KB", "12.5%"],
    ]);
    await expect.poll(() => page.locator(".report-meta").textContent()).toMatch(/^32 KB total/);
    await page.locator(".header").screenshot({ path: join(artifactDir, "size-switch.png") });
    const axe = await new AxeBuilder({ page }).include(".header").analyze();
    expect(axe.violations.map((v) => v.id)).toEqual([]);

    await page.reload();
    await expect.poll(() => page.getByRole("radio", { name: "on disk" }).isChecked()).toBe(true);
    await expect.poll(() => rows(page), { timeout: 20_000 }).toEqual([
      ["📁 photos", "16 KB", "50.0%"],
      ["📄 note.txt", "8 KB", "25.0%"],
      ["📄 sparse.img", "4 KB", "12.5%"],
    ]);
    // Back by keyboard: the two are one radio group.
    await page.getByRole("radio", { name: "on disk" }).focus();
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => page.getByRole("radio", { name: "apparent" }).isChecked()).toBe(true);
    await expect.poll(() => rows(page)).toEqual([
      ["📁 photos", "2.93 KB", "1.4%"],
      ["📄 sparse.img", "195.31 KB", "96.2%"],
      ["📄 note.txt", "4.88 KB", "2.4%"],
    ]);
    expect(problems).toEqual([]);
    await page.close();
  });

  it("sends one_file_system with the scan, shows it in the badge, keeps it, and Cancel puts it back", async () => {
    const { page, problems } = await openScanned(session, address, root);
    const sent: unknown[] = [];
    page.on("request", (request) => {
      if (new URL(request.url()).pathname === "/api/start_scan") sent.push(JSON.parse(request.postData() ?? "{}"));
    });
    const box = page.getByRole("checkbox", { name: "Stay on this file system" });
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await box.check();
    await page.getByRole("button", { name: "Save" }).click();
    await expect.poll(() => page.locator(".limits-badge").textContent()).toBe("one file system");

    await page.getByRole("button", { name: "Start Scan" }).click();
    await expect.poll(() => sent).toEqual([
      { options: { root, follow_symlinks: false, one_file_system: true, max_depth: null, exclude_patterns: [] } },
    ]);
    await expect.poll(() => page.getByRole("button", { name: "Start Scan" }).isEnabled(), { timeout: 30_000 }).toBe(true);

    await page.reload();
    await expect.poll(() => page.locator(".limits-badge").textContent()).toBe("one file system");
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await expect.poll(() => box.isChecked()).toBe(true);
    await box.uncheck();
    await page.getByRole("button", { name: "Cancel", exact: true }).click();
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    await expect.poll(() => box.isChecked()).toBe(true);
    await page.getByRole("button", { name: "Cancel", exact: true }).click();
    expect(problems).toEqual([]);
    await page.close();
  });
});
