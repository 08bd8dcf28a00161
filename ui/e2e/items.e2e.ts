// The per-entry actions against the real program: a folder scanned again after a file grew, the
// file manager refused for a path outside the scan, and "~" as the home folder.
import { appendFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import AxeBuilder from "@axe-core/playwright";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";
import { openBrowser, openPage, type Session } from "./browser";
import { writeTree } from "./fixture";

const address = inject("address");
const token = new URL(address).hash.replace("#token=", "");

let session: Session;
let root: string;

// root/
//   sub/inner/grow.bin   1000 bytes (grows by 5000)
//   sub/other.bin        200 bytes
//   top.bin              3000 bytes
beforeAll(async () => {
  session = await openBrowser();
  root = writeTree("dorvane-items-", { "sub/inner/grow.bin": 1000, "sub/other.bin": 200, "top.bin": 3000 });
});
afterAll(async () => {
  await session?.close();
  rmSync(root, { recursive: true, force: true });
});

const field = (page: Page) => page.getByPlaceholder("Path to scan...");
const detailsPath = (page: Page) => page.locator(".details-panel p").first().textContent();

async function scanned(path: string): Promise<Page> {
  const { page } = await openPage(session, address);
  await page.setViewportSize({ width: 1280, height: 800 });
  await field(page).fill(path);
  await field(page).press("Enter");
  await expect.poll(() => page.locator(".controls button").first().textContent(), { timeout: 30_000 }).toBe("Start Scan");
  return page;
}

// One command straight over the loopback transport, as the page's client sends it.
function call(page: Page, name: string, args: object): Promise<{ ok: boolean; body: unknown }> {
  return page.evaluate(
    async ({ name, args, token }) => {
      const r = await fetch(`/api/${name}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Dorvane-Token": token },
        body: JSON.stringify(args),
      });
      return { ok: r.ok, body: (await r.json()) as unknown };
    },
    { name, args, token },
  );
}

const reportRow = (page: Page, name: string) => page.locator(".report-row", { has: page.locator(".name", { hasText: name }) });

describe("per-entry actions", () => {
  it("scans a folder again after a file grew: its size and its ancestors' totals follow", async () => {
    const page = await scanned(root);
    await expect.poll(() => detailsPath(page)).toBe(`Path: ${root}`);
    await reportRow(page, "sub").click();
    const innerSize = () => reportRow(page, "inner").locator(".size").textContent();
    await expect.poll(() => reportRow(page, "inner").count()).toBe(1);
    const before = await innerSize();

    appendFileSync(join(root, "sub/inner/grow.bin"), Buffer.alloc(5000, 0x62));
    await reportRow(page, "inner").click({ button: "right" });
    // The open menu keeps the page clean for the accessibility rules.
    const findings = (await new AxeBuilder({ page }).analyze()).violations.filter(
      (v) => v.impact === "serious" || v.impact === "critical",
    );
    expect(findings.map((v) => v.id)).toEqual([]);
    await page.getByRole("menuitem", { name: "Rescan this folder" }).click();
    await expect.poll(() => page.locator(".controls button").first().textContent(), { timeout: 30_000 }).toBe("Start Scan");

    // The host's records: the folder, its parent and the root moved by 5000 bytes.
    const children = async (path: string) =>
      ((await call(page, "get_node_children", { path })).body as { name: string; size: number }[]).map((n) => [n.name, n.size]);
    await expect.poll(() => children(join(root, "sub"))).toEqual([["inner", 6000], ["other.bin", 200]]);
    expect(await children(root)).toEqual([["sub", 6200], ["top.bin", 3000]]);
    expect(((await call(page, "get_root_info", {})).body as { size: number }).size).toBe(9200);
    // The page shows them where the user was: still in "sub", its total in the trail's details.
    await expect.poll(() => detailsPath(page)).toBe(`Path: ${join(root, "sub")}`);
    await expect.poll(() => page.locator(".breadcrumb").allTextContents()).toEqual([`${root.split("/").pop()!} /`, "sub /"]);
    await expect.poll(innerSize).not.toBe(before);
    await page.close();
  });

  it("refuses the file manager for a path outside the scan, with the reason", async () => {
    const page = await scanned(root);
    expect(await call(page, "open_in_file_manager", { path: "/etc" })).toEqual({
      ok: false,
      body: { error: "Not in the current scan: /etc" },
    });
    expect(await call(page, "rescan_folder", { path: join(root, "top.bin") })).toEqual({
      ok: false,
      body: { error: `Only a folder can be scanned again: ${join(root, "top.bin")}` },
    });
    await page.close();
  });

  it("takes ~ as the home folder and keeps what the user typed", async () => {
    const home = inject("homeRoot");
    const page = await scanned("~");
    await expect.poll(() => detailsPath(page)).toBe(`Path: ${home}`);
    expect(await field(page).inputValue()).toBe("~");
    expect(((await call(page, "get_root_info", {})).body as { size: number }).size).toBe(700);
    await page.close();
  });
});
