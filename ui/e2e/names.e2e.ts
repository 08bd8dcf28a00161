// A name that tries to pass for another: right-to-left overrides in a folder's and a file's name
// ("\u202Eredlof", "\u202Egnp.exe", which a browser would draw as "folder" and "exe.png"), seen in
// every view and in the clean-up panel of the real program. Each must show the override as a
// visible escape, inside an isolating <bdi>, and no raw direction control may reach the page.
import { rmSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";
import { openBrowser, openPage, type Session } from "./browser";
import { writeTree } from "./fixture";

const address = inject("address");

let session: Session;
let root: string;

// The two files hold the same bytes, so the clean-up panel offers one as a copy of the other.
beforeAll(async () => {
  session = await openBrowser();
  root = writeTree("dorvane-names-", { "\u202Eredlof/\u202Egnp.exe": 3005, "\u202Egnp.exe": 3005 });
});
afterAll(async () => {
  await session?.close();
  rmSync(root, { recursive: true, force: true });
});

// Every text and every attribute the user sees or hears (data-* attributes are neither: they
// carry exact paths for the page's own lookups) that holds a raw direction control, and every text that
// shows one of the fixture's names outside a <bdi> or an SVG <text> (which the browser lays out
// on its own, so what it holds reorders nothing outside it); both lists must stay empty.
const audit = (page: Page) =>
  page.evaluate(() => {
    const control = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/;
    const raw: string[] = [];
    const loose: string[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const text = n.textContent ?? "";
      if (control.test(text)) raw.push(JSON.stringify(text));
      const escape = n.parentElement?.classList.contains("name-escape");
      if ((escape || /gnp\.exe|redlof/.test(text)) && !n.parentElement?.closest("bdi, svg text")) loose.push(text);
    }
    for (const el of document.body.querySelectorAll("*")) {
      for (const a of el.attributes) {
        if (!a.name.startsWith("data-") && control.test(a.value)) raw.push(`${el.tagName}[${a.name}]`);
      }
    }
    return { raw, loose };
  });

const texts = (page: Page, selector: string) => page.locator(selector).allTextContents();
const poll = <T>(read: () => Promise<T>) => expect.poll(read, { timeout: 20_000 });
const clean = { raw: [], loose: [] };

describe("names that hold text-direction characters", () => {
  it("show escaped and isolated in every view and in the clean-up panel", async () => {
    const { page, problems } = await openPage(session, address);
    await page.getByPlaceholder("Path to scan...").fill(root);
    await page.locator(".controls button").first().click();

    // Report and tree at the root.
    await poll(() => texts(page, ".report-row .name")).toEqual(["📁 \\u202Eredlof", "📄 \\u202Egnp.exe"]);
    await poll(() => texts(page, ".tree-view .tree-row .name")).toEqual([
      root.split("/").pop(),
      "\\u202Eredlof",
      "\\u202Egnp.exe",
    ]);
    await expect(page.locator(".report-row .name .name-escape").count()).resolves.toBe(2);
    await expect(audit(page)).resolves.toEqual(clean);

    // Into the folder from the tree: breadcrumbs, details, the report's title and rows.
    await page.locator(".tree-view .tree-row", { hasText: "redlof" }).click();
    await poll(() => texts(page, ".breadcrumb")).toEqual([`${root.split("/").pop()!} /`, "\\u202Eredlof /"]);
    await poll(() => texts(page, ".details-panel h3, .details-panel p:first-of-type")).toEqual([
      "\\u202Eredlof",
      `Path: ${root}/\\u202Eredlof`,
    ]);
    await poll(() => texts(page, ".report-title")).toEqual(["\\u202Eredlof"]);
    await poll(() => texts(page, ".report-row .name")).toEqual(["📄 \\u202Egnp.exe"]);
    await expect(audit(page)).resolves.toEqual(clean);

    // The charts' labels, and the sunburst's centre, which names the folder.
    // The treemap paints its rectangles on a canvas and writes its labels in an overlay.
    const labels = [
      { view: "Treemap", texts: ".treemap .chart-labels text", shown: ["\\u202Egnp.exe", "2.93 KB"] },
      { view: "Sunburst", texts: "svg.sunburst text", shown: ["\\u202Egnp.exe", "\\u202Eredlof", "2.93 KB"] },
    ];
    for (const { view, texts: where, shown } of labels) {
      await page.locator(".view-tabs button", { hasText: view }).click();
      await poll(() => texts(page, where)).toEqual(shown);
      await expect(audit(page)).resolves.toEqual(clean);
    }

    // The clean-up panel shows the duplicate set whole: the copy the host keeps first, then the
    // copy offered, whose description names the kept one.
    await page.getByRole("button", { name: "Detect Cleanup", exact: true }).click();
    await poll(() => page.locator(".cleanup-item").count()).toBe(2);
    const [paths, descriptions] = await Promise.all([
      page.locator(".cleanup-item .path").allTextContents(),
      page.locator(".cleanup-item .description").allTextContents(),
    ]);
    const shown = [join(root, "\\u202Eredlof", "\\u202Egnp.exe"), join(root, "\\u202Egnp.exe")];
    expect([...paths].sort()).toEqual([...shown].sort());
    expect(descriptions).toEqual([
      "Stays: the other copies of this set are duplicates of it",
      `Duplicate of ${paths[0]} (3005 bytes)`,
    ]);
    await expect(audit(page)).resolves.toEqual(clean);
    expect(problems).toEqual([]);
    await page.close();
  });
});
