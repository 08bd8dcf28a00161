// The clean-up panel against the real program: candidates found by the host on a fixture of its
// own, moving two of them to the (test's own) trash, the report's hand-over, and an item the
// trash refuses. Every run checks that nothing outside the ticked paths changed on disk.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, statfsSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";
import { artifactDir, openBrowser, openPage, type Session } from "./browser";
import { writeTree } from "./fixture";
import {
  barTexts,
  button,
  expectInTrash as expectInTrashOf,
  listing,
  poll,
  reportRow,
  rowOf,
  rows,
  trashEntries as trashEntriesOf,
  without,
} from "./panel";

const address = inject("address");
const trashHome = inject("trashHome");

const trashEntries = () => trashEntriesOf(trashHome);
const expectInTrash = (path: string, content: Buffer) => expectInTrashOf(trashHome, path, content);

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

// The path lists of every cleanup_selected call the page sends from now on.
function cleanupCalls(page: Page): string[][] {
  const calls: string[][] = [];
  page.on("request", (request) => {
    if (new URL(request.url()).pathname === "/api/cleanup_selected") {
      calls.push((JSON.parse(request.postData() ?? "{}") as { paths: string[] }).paths);
    }
  });
  return calls;
}

function chattr(flag: "+i" | "-i", path: string): boolean {
  try {
    execFileSync("chattr", [flag, path], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

// The locked box of a duplicate set's kept copy.
const keptBox = (page: Page, path: string) => rowOf(page, path).and(page.locator(".kept")).locator("input[type=checkbox]");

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
    // Temporary files folder by folder, then the duplicate sets by size, largest first, each
    // shown whole: the copy the host keeps, then the other one, named a duplicate of it.
    await poll(() => rows(page).then((r) => r.length)).toBe(6);
    const shown = await rows(page);
    const other = (pair: [string, string], kept: string | null) => (kept === at(pair[0]) ? at(pair[1]) : at(pair[0]));
    const beachKept = shown[2][1]!;
    const notesKept = shown[4][1]!;
    const beachCopy = other(["photos/beach.jpg", "backup/beach.jpg"], beachKept);
    const notesCopy = other(["docs/notes.txt", "docs/notes copy.txt"], notesKept);
    const stays = "Stays: the other copies of this set are duplicates of it";
    expect(shown).toEqual([
      ["[TempFiles]", at("Temp/build-cache.tmp"), "1.46 KB", "Temporary/cache file: build-cache.tmp"],
      ["[TempFiles]", at("tmp/session.tmp"), "2.44 KB", "Temporary/cache file: session.tmp"],
      ["[Kept]", beachKept, "29.3 KB", stays],
      ["[Duplicates]", beachCopy, "29.3 KB", `Duplicate of ${beachKept} (30000 bytes)`],
      ["[Kept]", notesKept, "4.88 KB", stays],
      ["[Duplicates]", notesCopy, "4.88 KB", `Duplicate of ${notesKept} (5000 bytes)`],
    ]);
    expect([at("photos/beach.jpg"), at("backup/beach.jpg")]).toContain(beachKept);
    expect([at("docs/notes.txt"), at("docs/notes copy.txt")]).toContain(notesKept);
    await expect(page.locator(".cleanup-set").allTextContents()).resolves.toEqual([
      "Duplicate set: 2 copies of 29.3 KB",
      "Duplicate set: 2 copies of 4.88 KB",
    ]);
    await expect(keptBox(page, beachKept).isDisabled()).resolves.toBe(true);

    const ticked = [at("tmp/session.tmp"), beachCopy];
    for (const path of ticked) await rowOf(page, path).first().locator("input[type=checkbox]").check();
    await poll(() => page.locator(".cleanup-summary").textContent()).toBe("Selected: 31.74 KB");
    await shoot(page, "cleanup-preview.png");

    await button(page, "Review Selection (2 items)").click();
    await poll(() => barTexts(page)).toEqual(["⚠ Confirm Deletion - This will move 2 items to Trash"]);
    await expect(rows(page).then((r) => r.map((row) => [row[1], row[2]]))).resolves.toEqual([
      [ticked[0], "2.44 KB"],
      [ticked[1], "29.3 KB"],
    ]);
    await shoot(page, "cleanup-confirm.png");

    await button(page, "Move to Trash (31.74 KB)").click();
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
      notesKept,
      notesCopy,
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
    for (const path of picked) await reportRow(page, path).locator(".report-check input").check();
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

  it("sends only what it shows: a report selection cleared after its review never rides along", async () => {
    const files = {
      "photos/trip/beach.jpg": bytes(8000, "p"),
      "photos/cat.jpg": bytes(3000, "c"),
      "a/song.ogg": bytes(6000, "s"),
      "b/song.ogg": bytes(6000, "s"),
    };
    const root = makeTree(files);
    const before = listing(root);
    const trashBefore = trashEntries();
    const { page, problems } = await openPage(session, address);
    const sent = cleanupCalls(page);

    // Tick a folder in the report and put it up for review, then close the panel and clear the
    // report's selection: the hand-over goes with it.
    await page.getByPlaceholder("Path to scan...").fill(root);
    await button(page, "Start Scan").click();
    await page.locator(".details-panel").waitFor();
    await reportRow(page, join(root, "photos")).locator(".report-check input").check();
    await page.locator(".report-actions").getByRole("button", { name: "Review Cleanup…" }).click();
    await poll(() => rows(page).then((r) => r.map((row) => row[1]))).toEqual([join(root, "photos")]);
    await button(page, "Close clean-up panel").click();
    await page.locator(".report-actions").getByRole("button", { name: "Clear" }).click();

    // Detect, tick the one duplicate that can go, confirm.
    await button(page, "Detect Cleanup").click();
    await poll(() => rows(page).then((r) => r.length)).toBe(2);
    const [kept, copy] = (await rows(page)).map((r) => r[1]!);
    expect([kept, copy].sort()).toEqual([join(root, "a/song.ogg"), join(root, "b/song.ogg")]);
    await rowOf(page, copy).locator("input[type=checkbox]").check();
    await button(page, "Review Selection (1 item)").click();
    await expect(rows(page)).resolves.toEqual([["[Duplicates]", copy, "5.86 KB", `Duplicate of ${kept} (6000 bytes)`]]);
    await button(page, "Move to Trash (5.86 KB)").click();
    await poll(() => barTexts(page)).toEqual(["✓ Cleanup Complete - Removed 1 item, freed 5.86 KB"]);

    expect(sent).toEqual([[copy]]);
    expect(trashEntries().filter((e) => !trashBefore.includes(e))).toHaveLength(1);
    expectInTrash(copy, files["a/song.ogg"]);
    expect(listing(root)).toEqual(without(before, [copy]));
    expect(problems).toEqual([]);
    await page.close();
  });

  it("keeps the copy of a set the user chooses, and refuses to move every copy", async () => {
    const content = bytes(9000, "d");
    const files = { "tmp/draft.odt": content, "work/draft.odt": content, "mail/draft.odt": content };
    const root = makeTree(files);
    const at = (name: string) => join(root, name);
    const before = listing(root);
    const { page, problems } = await openPage(session, address);
    const sent = cleanupCalls(page);

    await detect(page, root);
    // The temporary file, then the set of three, the host's kept copy first.
    await poll(() => rows(page).then((r) => r.length)).toBe(4);
    const shown = await rows(page);
    expect(shown[0]).toEqual(["[TempFiles]", at("tmp/draft.odt"), "8.79 KB", "Temporary/cache file: draft.odt"]);
    expect(shown.slice(1).map((r) => r[0])).toEqual(["[Kept]", "[Duplicates]", "[Duplicates]"]);
    const copies = shown.slice(1).map((r) => r[1]!);
    expect([...copies].sort()).toEqual([at("mail/draft.odt"), at("tmp/draft.odt"), at("work/draft.odt")]);
    await expect(page.locator(".cleanup-set").textContent()).resolves.toBe("Duplicate set: 3 copies of 8.79 KB");

    // Keep the temporary copy, whichever the host kept: then ticking it through its own row and
    // both other copies would leave none.
    const keepRadio = (path: string) => rowOf(page, path).last().getByRole("radio", { name: "Keep this copy" });
    await keepRadio(at("tmp/draft.odt")).check();
    await expect(keptBox(page, at("tmp/draft.odt")).isDisabled()).resolves.toBe(true);
    for (const path of [at("work/draft.odt"), at("mail/draft.odt")])
      await rowOf(page, path).locator("input[type=checkbox]").check();
    await rowOf(page, at("tmp/draft.odt")).first().locator("input[type=checkbox]").check();
    const refusal = page.locator(".cleanup-refusal");
    await expect(refusal.textContent()).resolves.toBe(
      `Every copy of ${at("tmp/draft.odt")} is ticked. Untick one copy so that at least one stays; nothing can be moved until then.`,
    );
    await shoot(page, "cleanup-refused.png");
    await button(page, "Review Selection (3 items)").click();
    await expect(button(page, "Move to Trash (26.37 KB)").isDisabled()).resolves.toBe(true);
    await button(page, "Back").click();

    // Keep work/ instead: the temporary copy and mail/ can go, and do.
    await rowOf(page, at("tmp/draft.odt")).first().locator("input[type=checkbox]").uncheck();
    await keepRadio(at("work/draft.odt")).check();
    await expect(refusal.count()).resolves.toBe(0);
    await rowOf(page, at("tmp/draft.odt")).last().locator("input[type=checkbox]").check();
    await shoot(page, "cleanup-kept-switched.png");
    await button(page, "Review Selection (2 items)").click();
    await expect(rows(page).then((r) => r.map((row) => [row[1], row[3]]))).resolves.toEqual([
      [at("tmp/draft.odt"), "Temporary/cache file: draft.odt"],
      [at("mail/draft.odt"), `Duplicate of ${at("work/draft.odt")} (9000 bytes)`],
    ]);
    await button(page, "Move to Trash (17.58 KB)").click();
    await poll(() => barTexts(page)).toEqual(["✓ Cleanup Complete - Removed 2 items, freed 17.58 KB"]);
    expect(sent).toHaveLength(1);
    expect([...sent[0]].sort()).toEqual([at("mail/draft.odt"), at("tmp/draft.odt")]);
    expectInTrash(at("tmp/draft.odt"), content);
    expectInTrash(at("mail/draft.odt"), content);
    expect(readFileSync(at("work/draft.odt")).equals(content)).toBe(true);
    expect(listing(root)).toEqual(without(before, [at("tmp/draft.odt"), at("mail/draft.odt")]));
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
    await button(page, "Move to Trash (1.95 KB)").click();

    await poll(() => barTexts(page)).toEqual(["✓ Cleanup Complete - Removed 1 item, freed 800 B"]);
    await expect(page.locator(".cleanup-failed-heading").textContent()).resolves.toBe(
      "1 item could not be moved to the Trash:",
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
    await button(page, "Move to Trash (1.17 KB)").click();
    const nothingMoved = `Nothing was moved to the trash: ${lockedPath}: ${reason}`;
    await poll(() => barTexts(page)).toEqual([
      nothingMoved,
      "⚠ Confirm Deletion - This will move 1 item to Trash",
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

  it("drops what it moved from the scan: the folder shown, the totals above it and the folder itself", async () => {
    const files = {
      "music/a/song.ogg": bytes(6000, "s"),
      "music/b/song.ogg": bytes(6000, "s"),
      "music/c.txt": bytes(1000, "c"),
      "notes.txt": bytes(2000, "n"),
    };
    const root = makeTree(files);
    const at = (name: string) => join(root, name);
    const before = listing(root);
    const { page, problems } = await openPage(session, address);
    const sizeOf = (path: string) => reportRow(page, path).locator(".size").textContent();
    const countOf = (path: string) => reportRow(page, path).locator(".count").textContent();

    await page.getByPlaceholder("Path to scan...").fill(root);
    await button(page, "Start Scan").click();
    await page.locator(".details-panel").waitFor();
    await poll(() => sizeOf(at("music"))).toBe("12.7 KB");
    await expect(countOf(at("music"))).resolves.toBe("6");
    // Into music: the view that must follow the move.
    await reportRow(page, at("music")).locator(".name").click();
    await poll(() => page.locator(".report-title").getAttribute("title")).toBe(at("music"));
    await poll(() => sizeOf(at("music/a"))).toBe("5.86 KB");

    await button(page, "Detect Cleanup").click();
    await poll(() => rows(page).then((r) => r.length)).toBe(2);
    const [, copy] = (await rows(page)).map((r) => r[1]!);
    const copyFolder = copy.slice(0, copy.lastIndexOf("/"));
    await rowOf(page, copy).locator("input[type=checkbox]").check();
    await button(page, "Review Selection (1 item)").click();
    await button(page, "Move to Trash (5.86 KB)").click();
    await poll(() => barTexts(page)).toEqual(["✓ Cleanup Complete - Removed 1 item, freed 5.86 KB"]);
    expectInTrash(copy, files["music/a/song.ogg"]);
    expect(listing(root)).toEqual(without(before, [copy]));

    // The folder on screen shows the moved copy's folder empty, and the total above it smaller.
    await poll(() => sizeOf(copyFolder)).toBe("0 B");
    await expect(countOf(copyFolder)).resolves.toBe("1");
    await poll(() => page.locator(".report-meta").textContent()).toMatch(/^6\.84 KB total/);
    await button(page, "Close clean-up panel").click();
    await reportRow(page, copyFolder).locator(".name").click();
    await poll(() => page.locator(".report-title").getAttribute("title")).toBe(copyFolder);
    await poll(() => page.locator(".report-row").count()).toBe(0);
    // Up at the root, the scan's totals no longer count it.
    await page.keyboard.press("Home");
    await poll(() => sizeOf(at("music"))).toBe("6.84 KB");
    await expect(countOf(at("music"))).resolves.toBe("5");
    expect(problems).toEqual([]);
    await page.close();
  });

  it("shows what detection is doing, and Cancel stops it without showing a partial list", async () => {
    const { page, problems } = await openPage(session, address);
    const detectCalls: string[] = [];
    page.on("request", (request) => {
      if (new URL(request.url()).pathname === "/api/detect_cleanup_candidates") detectCalls.push(request.postData() ?? "");
    });
    // A folder large enough that detection runs for a while.
    await page.getByPlaceholder("Path to scan...").fill("/usr");
    await button(page, "Detect Cleanup").click();
    const strip = page.locator(".detect-progress");
    await strip.waitFor();
    // A second press while it runs does nothing: the button is busy.
    await expect(button(page, "Detecting...").isDisabled()).resolves.toBe(true);
    await poll(() => strip.locator(".progress-text").textContent()).toMatch(/^[A-Z][a-z]+.* — [\d,]+ /);
    const seen = await strip.locator(".progress-text").textContent();
    await page.locator(".detect-progress").screenshot({ path: join(artifactDir, "cleanup-detecting.png") });
    await button(page, "Cancel Detection").click();
    await strip.waitFor({ state: "detached", timeout: 20_000 });
    await expect(page.locator(".cleanup-panel").count()).resolves.toBe(0);
    await expect(button(page, "Detect Cleanup").isEnabled()).resolves.toBe(true);
    expect(detectCalls).toHaveLength(1);
    expect(seen).not.toBeNull();
    // The cancelled call is answered with its error ("Detection was cancelled"), which the
    // browser logs as a failed request; nothing else may be logged.
    expect(problems).toEqual(["console: Failed to load resource: the server responded with a status of 422 (Unprocessable Entity)"]);
    await page.close();
  });
});
