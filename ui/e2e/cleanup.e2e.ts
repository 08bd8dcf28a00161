// The clean-up panel against the real program: candidates found by the host on a fixture of its
// own, moving two of them to the (test's own) trash, the report's hand-over, and an item the
// trash refuses. Every run checks that nothing outside the ticked paths changed on disk.
import { execFileSync } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  rmSync,
  statfsSync,
  statSync,
  symlinkSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";
import { artifactDir, openBrowser, openPage, type Session } from "./browser";
import { writeTree } from "./fixture";

const address = inject("address");
const trashHome = inject("trashHome");

let session: Session;
// Every folder a test made, removed at the end (after any immutable flag is taken off).
const made: string[] = [];
const immutable: string[] = [];

beforeAll(async () => {
  session = await openBrowser();
  mkdirSync(artifactDir, { recursive: true });
});
afterAll(async () => {
  await session?.close();
  for (const path of immutable) chattr("-i", path);
  for (const dir of made) rmSync(dir, { recursive: true, force: true });
});

// A fixture tree of the test's own, removed at the end.
function makeTree(files: Record<string, Buffer>, base = tmpdir()): string {
  const root = writeTree("dorvane-cleanup-", files, base);
  made.push(root);
  return root;
}

const bytes = (size: number, fill: string) => Buffer.alloc(size, fill);

// Every file (size and modification time) and folder below `root`, links followed.
function listing(root: string): Record<string, string> {
  const out: Record<string, string> = {};
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      const st = statSync(path);
      if (st.isDirectory()) {
        out[path] = "folder";
        walk(path);
      } else {
        out[path] = `${String(st.size)} bytes, modified ${String(st.mtimeMs)}`;
      }
    }
  };
  walk(root);
  return out;
}

function without(list: Record<string, string>, paths: readonly string[]): Record<string, string> {
  return Object.fromEntries(Object.entries(list).filter(([p]) => !paths.includes(p)));
}

// The name under Trash/files of the item whose .trashinfo records `path`, or null.
function trashedAs(path: string): string | null {
  const info = join(trashHome, "Trash", "info");
  if (!existsSync(info)) return null;
  for (const file of readdirSync(info)) {
    if (!file.endsWith(".trashinfo")) continue;
    const lines = readFileSync(join(info, file), "utf8").split("\n");
    if (lines[0] === "[Trash Info]" && lines.includes(`Path=${path}`)) return file.slice(0, -".trashinfo".length);
  }
  return null;
}

function expectInTrash(path: string, content: Buffer) {
  const name = trashedAs(path);
  expect(name, `no .trashinfo records ${path}`).not.toBeNull();
  expect(readFileSync(join(trashHome, "Trash", "files", name!)).equals(content)).toBe(true);
  expect(existsSync(path)).toBe(false);
}

function chattr(flag: "+i" | "-i", path: string): boolean {
  try {
    execFileSync("chattr", [flag, path], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

// Each shown row as [category, path, size, description].
const rows = (page: Page) =>
  page
    .locator(".cleanup-item")
    .evaluateAll((items) =>
      items.map((r) =>
        [".category", ".path", ".size", ".description"].map((c) => r.querySelector(c)?.textContent ?? null),
      ),
    );
const barTexts = (page: Page) =>
  page.locator(".cleanup-mode-bar").evaluateAll((bars) => bars.map((b) => b.firstChild?.textContent ?? null));
const rowOf = (page: Page, path: string) =>
  page.locator(".cleanup-item").filter({ has: page.locator(`.path[title="${path}"]`) });
const button = (page: Page, name: string) => page.getByRole("button", { name, exact: true });
const poll = <T>(read: () => Promise<T>) => expect.poll(read, { timeout: 20_000 });

async function detect(page: Page, path: string) {
  await page.getByPlaceholder("Path to scan...").fill(path);
  await button(page, "Detect Cleanup").click();
  await page.locator(".cleanup-panel").waitFor();
}

async function shoot(page: Page, name: string) {
  await page.locator(".cleanup-panel").screenshot({ path: join(artifactDir, name) });
}

describe("the clean-up panel", () => {
  it("moves two detected candidates to the trash and nothing else", async () => {
    const files = {
      "Temp/build-cache.tmp": bytes(1500, "t"),
      "tmp/session.tmp": bytes(2500, "s"),
      "photos/beach.jpg": bytes(30_000, "p"),
      "backup/beach.jpg": bytes(30_000, "p"),
      "docs/notes.txt": bytes(5000, "n"),
      "docs/notes copy.txt": bytes(5000, "n"),
      "docs/readme.md": bytes(700, "r"),
      "empty.dat": bytes(0, "e"),
    };
    const root = makeTree(files);
    const at = (name: string) => join(root, name);
    const before = listing(root);
    const { page, problems } = await openPage(session, address);

    await detect(page, root);
    // Temporary files folder by folder, then copies by size, largest first. Which copy of a set
    // stays is the walk's choice; the row must name the other one as the original.
    await poll(() => rows(page).then((r) => r.length)).toBe(4);
    const shown = await rows(page);
    const copyOf = (pair: [string, string], row: (string | null)[]) =>
      row[1] === at(pair[0]) ? at(pair[1]) : at(pair[0]);
    const beach = copyOf(["photos/beach.jpg", "backup/beach.jpg"], shown[2]);
    const notes = copyOf(["docs/notes.txt", "docs/notes copy.txt"], shown[3]);
    expect(shown).toEqual([
      ["[TempFiles]", at("Temp/build-cache.tmp"), "1.46 KB", "Temporary/cache file: build-cache.tmp"],
      ["[TempFiles]", at("tmp/session.tmp"), "2.44 KB", "Temporary/cache file: session.tmp"],
      ["[Duplicates]", shown[2][1], "29.3 KB", `Duplicate of ${beach} (30000 bytes)`],
      ["[Duplicates]", shown[3][1], "4.88 KB", `Duplicate of ${notes} (5000 bytes)`],
    ]);
    const beachCopy = shown[2][1]!;
    expect([at("photos/beach.jpg"), at("backup/beach.jpg")]).toContain(beachCopy);

    const ticked = [at("tmp/session.tmp"), beachCopy];
    for (const path of ticked) await rowOf(page, path).locator("input[type=checkbox]").check();
    await poll(() => page.locator(".cleanup-summary").textContent()).toBe("Selected: 31.74 KB");
    await shoot(page, "cleanup-preview.png");

    await button(page, "Review Selection (2 items)").click();
    await poll(() => barTexts(page)).toEqual(["⚠ Confirm Deletion - This will move 2 items to Recycle Bin"]);
    await expect(rows(page).then((r) => r.map((row) => row[1]))).resolves.toEqual(ticked);
    await shoot(page, "cleanup-confirm.png");

    await button(page, "Move to Recycle Bin (31.74 KB)").click();
    await poll(() => barTexts(page)).toEqual(["✓ Cleanup Complete - Removed 2 items, freed 31.74 KB"]);
    await expect(page.locator(".cleanup-failures").count()).resolves.toBe(0);
    await shoot(page, "cleanup-complete.png");
    expectInTrash(at("tmp/session.tmp"), files["tmp/session.tmp"]);
    expectInTrash(beachCopy, files["photos/beach.jpg"]);
    expect(listing(root)).toEqual(without(before, ticked));

    // Done asks again: the moved ones are gone, and so is the set the moved copy belonged to.
    await button(page, "Done").click();
    await poll(() => rows(page).then((r) => r.map((row) => row[1]))).toEqual([
      at("Temp/build-cache.tmp"),
      shown[3][1],
    ]);
    await expect(barTexts(page)).resolves.toEqual(["Preview Mode - Select items to clean up"]);
    await expect(button(page, "Review Selection (0 items)").isEnabled()).resolves.toBe(true);
    expect(listing(root)).toEqual(without(before, ticked));
    expect(problems).toEqual([]);
    await page.close();
  });

  it("reviews the entries ticked in the report, and closing moves nothing", async () => {
    const root = makeTree({
      "archive.zip": bytes(12_000, "z"),
      "docs/a.txt": bytes(10_000, "a"),
      "docs/b.txt": bytes(700, "b"),
      "tmp/x.tmp": bytes(2500, "x"),
      "music/song.ogg": bytes(20_000, "m"),
    });
    const before = listing(root);
    const { page, problems } = await openPage(session, address);
    await page.getByPlaceholder("Path to scan...").fill(root);
    await button(page, "Start Scan").click();
    await page.locator(".details-panel").waitFor();
    await poll(() => page.locator(".report-row").count()).toBe(4);

    const picked = [join(root, "docs"), join(root, "tmp"), join(root, "archive.zip")];
    for (const path of picked)
      await page.locator(".report-row").filter({ has: page.locator(`.name[title="${path}"]`) }).locator(".report-check input").check();
    await page.locator(".report-actions").getByRole("button", { name: "Review Cleanup…" }).click();
    await page.locator(".cleanup-panel").waitFor();

    const shown = await rows(page);
    expect([...shown].sort((a, b) => a[1]!.localeCompare(b[1]!))).toEqual([
      ["[Manual]", join(root, "archive.zip"), "11.72 KB", "Selected in report"],
      ["[Manual]", join(root, "docs"), "10.45 KB", "Selected in report"],
      ["[Manual]", join(root, "tmp"), "2.44 KB", "Selected in report"],
    ]);
    await expect(page.locator(".cleanup-item input[type=checkbox]").evaluateAll((bs) => bs.map((b) => (b as HTMLInputElement).checked))).resolves.toEqual([true, true, true]);
    await expect(button(page, "Review Selection (3 items)").isVisible()).resolves.toBe(true);
    await expect(page.locator(".cleanup-summary").textContent()).resolves.toBe("Selected: 24.61 KB");

    await button(page, "Close clean-up panel").click();
    await page.locator(".cleanup-panel").waitFor({ state: "detached" });
    expect(listing(root)).toEqual(before);
    expect(problems).toEqual([]);
    await page.close();
  });

  it("reports an item the trash refuses, leaves it in place, and says so when nothing could be moved", async (ctx) => {
    const locked = bytes(1200, "l");
    const free = bytes(800, "f");
    const root = makeTree({ "Temp/free.tmp": free, "tmp/locked.tmp": locked });
    const lockedPath = join(root, "tmp/locked.tmp");
    // An immutable file cannot be renamed, even by root. Without that flag (a file system or a
    // container that does not allow it), a file on /dev/shm: the trash refuses system mounts.
    if (chattr("+i", lockedPath)) {
      immutable.push(lockedPath);
    } else if (existsSync("/dev/shm") && statfsSync("/dev/shm").type === 0x01021994) {
      const shm = makeTree({ "locked.tmp": locked }, "/dev/shm");
      rmSync(join(root, "tmp"), { recursive: true });
      symlinkSync(shm, join(root, "tmp"));
    } else {
      ctx.skip("neither chattr +i nor a tmpfs /dev/shm is available here, so no item can be made untrashable");
    }
    const before = listing(root);
    const { page, problems } = await openPage(session, address);

    await detect(page, root);
    await poll(() => rows(page).then((r) => r.map((row) => row[1]))).toEqual([join(root, "Temp/free.tmp"), lockedPath]);
    for (const box of await page.locator(".cleanup-item input[type=checkbox]").all()) await box.check();
    await button(page, "Review Selection (2 items)").click();
    await button(page, "Move to Recycle Bin (1.95 KB)").click();

    await poll(() => barTexts(page)).toEqual(["✓ Cleanup Complete - Removed 1 item, freed 800 B"]);
    await expect(page.locator(".cleanup-failed-heading").textContent()).resolves.toBe(
      "1 item could not be moved to the trash:",
    );
    const failures = await page
      .locator(".cleanup-failures li")
      .evaluateAll((lis) => lis.map((li) => [li.querySelector(".path")?.textContent, li.querySelector(".reason")?.textContent]));
    expect(failures).toHaveLength(1);
    expect(failures[0][0]).toBe(lockedPath);
    const reason = failures[0][1] ?? "";
    expect(reason).not.toBe("");
    await page.locator(".cleanup-panel").screenshot({ path: join(artifactDir, "cleanup-failed.png") });
    expect(readFileSync(lockedPath).equals(locked)).toBe(true);
    expectInTrash(join(root, "Temp/free.tmp"), free);
    expect(listing(root)).toEqual(without(before, [join(root, "Temp/free.tmp")]));

    // Only the refused one is left; trying it alone moves nothing, which the host answers with an
    // error that the panel shows while it stays on the question.
    await button(page, "Done").click();
    await poll(() => rows(page).then((r) => r.map((row) => row[1]))).toEqual([lockedPath]);
    await rowOf(page, lockedPath).locator("input[type=checkbox]").check();
    await button(page, "Review Selection (1 item)").click();
    await button(page, "Move to Recycle Bin (1.17 KB)").click();
    const nothingMoved = `Nothing was moved to the trash: ${lockedPath}: ${reason}`;
    await poll(() => barTexts(page)).toEqual([
      nothingMoved,
      "⚠ Confirm Deletion - This will move 1 item to Recycle Bin",
    ]);
    await expect(page.locator(".cleanup-mode-bar.cleanup-error").textContent()).resolves.toBe(nothingMoved);
    expect(readFileSync(lockedPath).equals(locked)).toBe(true);
    expect(listing(root)).toEqual(without(before, [join(root, "Temp/free.tmp")]));
    // The one refused call shows twice on the console: the browser logs the host's 422 answer
    // and the store reports the failure. Nothing else may complain.
    expect(problems).toEqual([
      "console: Failed to load resource: the server responded with a status of 422 (Unprocessable Entity)",
      `console: Clean-up failed: ${nothingMoved}`,
    ]);
    await page.close();
  });
});
