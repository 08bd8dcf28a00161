import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Show } from "solid-js";
import { TRASH_NAME, TRASH_NAMES } from "../lib/platform";
import type { CleanupCandidate, CleanupResult } from "../api/types";
import { Header } from "../frame/Header";
import { node, settle } from "../test/fakeHost";
import { componentHarness } from "../test/mount";
import { CleanupPanel } from "./CleanupPanel";

const TEMP: CleanupCandidate = {
  path: "/d/tmp/a.tmp",
  size: 1536,
  category: "TempFiles",
  description: "Temporary/cache file: a.tmp",
};
const COPY: CleanupCandidate = {
  path: "/d/x/copy.bin",
  size: 3 * 1024 * 1024,
  category: "Duplicates",
  description: "Duplicate of /d/y/copy.bin (3145728 bytes)",
};
const CACHE: CleanupCandidate = {
  path: "/d/Cache/c",
  size: 512,
  category: "BrowserCache",
  description: "Temporary/cache file: c",
};

const { $, $$, mount: mountView } = componentHarness({ quietErrors: true });

// jsdom lays nothing out, so every element is 0 px tall and the virtual list would think its
// window shows one row. The list gets a window `listHeight` tall and every row measures ROW_PX,
// so a short list is drawn whole and a long one as far as its window reaches.
let listHeight = 20_000;
const ROW_PX = 50;
const offsetHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight")!;
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return this.classList.contains("cleanup-list") ? listHeight : 0;
    },
  });
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", {
    configurable: true,
    get(this: HTMLElement) {
      return this.classList.contains("virtual-slot") ? ROW_PX : 0;
    },
  });
});
afterAll(() => {
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", offsetHeight);
});

const text = (sel: string) => $(sel)?.textContent ?? null;
const button = (label: string) => {
  const found = $$<HTMLButtonElement>("button").find((b) => b.textContent === label);
  if (!found) throw new Error(`no button "${label}" among ${JSON.stringify($$("button").map((b) => b.textContent))}`);
  return found;
};
const buttonStartingWith = (prefix: string) =>
  $$<HTMLButtonElement>("button").find((b) => b.textContent?.startsWith(prefix)) ?? null;
// Each shown row as [category, path, size, description].
const rows = () =>
  $$(".cleanup-item").map((r) =>
    [".category", ".path", ".size", ".description"].map((c) => r.querySelector(c)?.textContent),
  );
const boxes = () => $$<HTMLInputElement>(".cleanup-item input[type=checkbox]");
const tick = (i: number) => boxes()[i].click();
const opacities = () => $$(".cleanup-item").map((r) => r.style.opacity);
const barTexts = () => $$(".cleanup-mode-bar").map((b) => b.firstChild?.textContent);

// The header (for "Detect Cleanup" and the typed path) and the panel, mounted the way the page
// mounts it: only while the store says it is shown.
function mount() {
  const { host, stores } = mountView((stores) => (
    <>
      <Header stores={stores} />
      <Show when={stores.cleanup.state.showCleanup}>
        <CleanupPanel stores={stores} />
      </Show>
    </>
  ));
  const input = $<HTMLInputElement>(".controls input")!;
  input.value = "/d";
  input.dispatchEvent(new Event("input", { bubbles: true }));

  async function detect(answer: CleanupCandidate[]) {
    button("Detect Cleanup").click();
    const call = host.take("detect_cleanup_candidates");
    expect(call.args).toEqual({ path: "/d" });
    call.resolve(answer);
    await settle();
  }
  async function move(settleWith: (call: ReturnType<typeof host.take>) => void) {
    buttonStartingWith("Move to Trash")!.click();
    settleWith(host.take("cleanup_selected"));
    await settle();
  }
  return { host, stores, s: stores.cleanup.state, detect, move };
}

describe("the preview", () => {
  it("lists the candidates in host order; ticks drive the count, the total and the dimming", async () => {
    const { s, detect } = mount();
    await detect([TEMP, COPY, CACHE]);
    expect(text(".cleanup-header h3")).toBe("Cleanup Candidates");
    expect(rows()).toEqual([
      ["[TempFiles]", "/d/tmp/a.tmp", "1.5 KB", "Temporary/cache file: a.tmp"],
      ["[Duplicates]", "/d/x/copy.bin", "3 MB", "Duplicate of /d/y/copy.bin (3145728 bytes)"],
      ["[BrowserCache]", "/d/Cache/c", "512 B", "Temporary/cache file: c"],
    ]);
    expect($$(".cleanup-item .path").map((p) => p.title)).toEqual([TEMP.path, COPY.path, CACHE.path]);
    expect(barTexts()).toEqual(["Preview Mode - Select items to clean up"]);
    expect(boxes().map((b) => b.checked)).toEqual([false, false, false]);
    expect(opacities()).toEqual(["0.6", "0.6", "0.6"]);
    expect(text(".cleanup-mode-bar button.primary")).toBe("Review Selection (0 items)");
    expect(text(".cleanup-summary")).toBe("Selected: 0 B");

    tick(2);
    tick(0);
    expect(s.selectedForCleanup).toEqual([CACHE.path, TEMP.path]);
    expect(boxes().map((b) => b.checked)).toEqual([true, false, true]);
    expect(opacities()).toEqual(["1", "0.6", "1"]);
    expect(text(".cleanup-mode-bar button.primary")).toBe("Review Selection (2 items)");
    expect(text(".cleanup-summary")).toBe("Selected: 2 KB");

    tick(0);
    expect(boxes().map((b) => b.checked)).toEqual([false, false, true]);
    expect(opacities()).toEqual(["0.6", "0.6", "1"]);
    expect(text(".cleanup-summary")).toBe("Selected: 512 B");
  });

  it("drops the ticks a fresh detection no longer shows: the count, the lists and the call agree", async () => {
    const { host, s, detect, move } = mount();
    await detect([TEMP, CACHE]);
    tick(0);
    tick(1);
    // A fresh detection no longer offers the cache file; its tick goes with its row.
    await detect([COPY, TEMP]);
    expect(rows().map((r) => r[1])).toEqual([COPY.path, TEMP.path]);
    expect(boxes().map((b) => b.checked)).toEqual([false, true]);
    expect(text(".cleanup-mode-bar button.primary")).toBe("Review Selection (1 item)");
    expect(text(".cleanup-summary")).toBe("Selected: 1.5 KB");

    button("Review Selection (1 item)").click();
    expect(s.mode).toBe("confirm");
    expect(barTexts()).toEqual(["⚠ Confirm Deletion - This will move 1 item to Trash"]);
    expect(rows()).toEqual([["[TempFiles]", TEMP.path, "1.5 KB", TEMP.description]]);
    await move((call) => {
      expect(call.args).toEqual({ paths: [TEMP.path], identities: [null] });
      call.resolve({ removed: 1, freed: 1536 });
    });
    expect(host.sent("cleanup_selected")).toBe(1);
  });

  it("counts a path that two rules offer once in the total", async () => {
    const { detect } = mount();
    const alsoCopy = { ...TEMP, category: "Duplicates", description: "Duplicate of /d/a.tmp (1536 bytes)" };
    await detect([TEMP, alsoCopy]);
    tick(0);
    expect(boxes().map((b) => b.checked)).toEqual([true, true]);
    expect(text(".cleanup-mode-bar button.primary")).toBe("Review Selection (1 item)");
    expect(text(".cleanup-summary")).toBe("Selected: 1.5 KB");
    // The call carries the path once, so the question lists it once.
    button("Review Selection (1 item)").click();
    expect(rows()).toEqual([["[TempFiles]", TEMP.path, "1.5 KB", TEMP.description]]);
    expect(button("Move to Trash (1.5 KB)")).toBeTruthy();
  });

  it("shows rows handed over from the report ticked, as Manual", () => {
    const { stores, s } = mount();
    stores.cleanup.reviewFromReport([
      node("/d/big", { size: 2048 }),
      node("/d/notes.txt", { size: 1024, node_type: "File" }),
    ]);
    expect(s.showCleanup).toBe(true);
    expect(rows()).toEqual([
      ["[Manual]", "/d/big", "2 KB", "Selected in report"],
      ["[Manual]", "/d/notes.txt", "1 KB", "Selected in report"],
    ]);
    expect(boxes().map((b) => b.checked)).toEqual([true, true]);
    expect(opacities()).toEqual(["1", "1"]);
    expect(text(".cleanup-mode-bar button.primary")).toBe("Review Selection (2 items)");
    expect(text(".cleanup-summary")).toBe("Selected: 3 KB");
  });
});

describe("the stages", () => {
  it("goes preview → confirm → back → confirm → complete, and Done starts over on fresh candidates", async () => {
    const { host, s, detect, move } = mount();
    await detect([TEMP, COPY, CACHE]);
    tick(2);
    tick(0);
    button("Review Selection (2 items)").click();
    expect(barTexts()).toEqual(["⚠ Confirm Deletion - This will move 2 items to Trash"]);
    expect($(".cleanup-mode-bar")!.className).toBe("cleanup-mode-bar warning");
    // Only the ticked rows, in the candidates' order rather than the ticking order; no boxes.
    expect(rows()).toEqual([
      ["[TempFiles]", "/d/tmp/a.tmp", "1.5 KB", "Temporary/cache file: a.tmp"],
      ["[BrowserCache]", "/d/Cache/c", "512 B", "Temporary/cache file: c"],
    ]);
    expect(boxes()).toEqual([]);
    expect($(".cleanup-summary")).toBeNull();
    expect($$(".cleanup-actions button").map((b) => [b.textContent, b.className])).toEqual([
      ["Back", ""],
      ["Move to Trash (2 KB)", "danger"],
    ]);

    button("Back").click();
    expect(s.mode).toBe("preview");
    expect(boxes().map((b) => b.checked)).toEqual([true, false, true]);
    button("Review Selection (2 items)").click();

    await move((call) => {
      expect(call.args).toEqual({ paths: [CACHE.path, TEMP.path], identities: [null, null] });
      call.resolve({ removed: 2, freed: 2048 } satisfies CleanupResult);
    });
    expect(s.mode).toBe("complete");
    expect(barTexts()).toEqual(["✓ Cleanup Complete - Removed 2 items, freed 2 KB"]);
    expect($(".cleanup-mode-bar")!.className).toBe("cleanup-mode-bar success");
    expect($(".cleanup-failures")).toBeNull();
    expect($$(".cleanup-actions button").map((b) => b.textContent)).toEqual(["Done"]);

    button("Done").click();
    // The old rows name what was just moved: they go at once, and the panel says it is looking.
    expect(rows()).toEqual([]);
    expect(text(".cleanup-status")).toBe("Detecting clean-up candidates…");
    expect(button("Detecting...").disabled).toBe(true);
    const again = host.take("detect_cleanup_candidates");
    expect(again.args).toEqual({ path: "/d" });
    expect(s.showCleanup).toBe(true);
    expect(s.mode).toBe("preview");
    expect(text(".cleanup-mode-bar button.primary")).toBe("Review Selection (0 items)");
    again.resolve([COPY]);
    await settle();
    expect($(".cleanup-status")).toBeNull();
    expect(rows().map((r) => r[1])).toEqual([COPY.path]);
    expect(boxes().every((b) => !b.checked)).toBe(true);
    expect(text(".cleanup-summary")).toBe("Selected: 0 B");
  });

  it("stays in confirm on a failed clean-up, shows the host's text above every stage, and clears it on success", async () => {
    const { s, detect, move } = mount();
    await detect([TEMP, CACHE]);
    tick(0);
    button("Review Selection (1 item)").click();
    const reason = "Nothing was moved to the trash: /d/tmp/a.tmp: Operation not permitted";
    await move((call) => call.reject(reason));
    expect(s.mode).toBe("confirm");
    const errorBar = () => $(".cleanup-mode-bar.cleanup-error");
    expect(errorBar()!.textContent).toBe(reason);
    // Right under the header, before the stage's own bar.
    expect($(".cleanup-header")!.nextElementSibling).toBe(errorBar());
    expect(barTexts()).toEqual([reason, "⚠ Confirm Deletion - This will move 1 item to Trash"]);
    expect(rows().map((r) => r[1])).toEqual([TEMP.path]);

    button("Back").click();
    expect(barTexts()).toEqual([reason, "Preview Mode - Select items to clean up"]);
    button("Review Selection (1 item)").click();
    await move((call) => call.resolve({ removed: 1, freed: 1536 }));
    expect(errorBar()).toBeNull();
    expect(barTexts()).toEqual(["✓ Cleanup Complete - Removed 1 item, freed 1.5 KB"]);
  });

  it("with nothing ticked still reviews: an empty list and nothing to free", async () => {
    const { s, detect } = mount();
    await detect([TEMP]);
    const review = button("Review Selection (0 items)");
    expect(review.disabled).toBe(false);
    review.click();
    expect(s.mode).toBe("confirm");
    expect(barTexts()).toEqual(["⚠ Confirm Deletion - This will move 0 items to Trash"]);
    expect(rows()).toEqual([]);
    expect(button("Move to Trash (0 B)")).toBeTruthy();
  });

  it.each<[string, CleanupResult["failed"], string | null, string[][]]>([
    ["absent", undefined, null, []],
    ["empty", [], null, []],
    [
      "one",
      [{ path: "/d/Cache/c", error: "Operation not permitted" }],
      "1 item could not be moved to the Trash:",
      [["/d/Cache/c", "Operation not permitted"]],
    ],
    [
      "two",
      [
        { path: "/d/Cache/c", error: "Operation not permitted" },
        { path: "/d/gone", error: "No such file or directory" },
      ],
      "2 items could not be moved to the Trash:",
      [
        ["/d/Cache/c", "Operation not permitted"],
        ["/d/gone", "No such file or directory"],
      ],
    ],
  ])("lists what the host could not move (failed: %s)", async (_, failed, heading, listed) => {
    const { detect, move } = mount();
    await detect([TEMP, CACHE]);
    tick(0);
    tick(1);
    button("Review Selection (2 items)").click();
    await move((call) => call.resolve({ removed: 1, freed: 1536, failed }));
    expect(barTexts()).toEqual(["✓ Cleanup Complete - Removed 1 item, freed 1.5 KB"]);
    expect(text(".cleanup-failed-heading")).toBe(heading);
    expect($$(".cleanup-failures li").map((li) => [text0(li, ".path"), text0(li, ".reason")])).toEqual(listed);
    // The list sits between the success bar and the actions.
    if (heading) expect($(".cleanup-mode-bar.success")!.nextElementSibling!.className).toBe("cleanup-failed");
    expect($$(".cleanup-actions button").map((b) => b.textContent)).toEqual(["Done"]);
  });

  it("closes without losing anything, and a detection reopens it on the same question", async () => {
    const { s, detect } = mount();
    await detect([TEMP, CACHE]);
    tick(1);
    button("Review Selection (1 item)").click();
    button("×").click();
    expect($(".cleanup-panel")).toBeNull();
    expect([s.showCleanup, s.mode, [...s.selectedForCleanup]]).toEqual([false, "confirm", [CACHE.path]]);

    await detect([CACHE, COPY]);
    expect($(".cleanup-panel")).not.toBeNull();
    expect(barTexts()).toEqual(["⚠ Confirm Deletion - This will move 1 item to Trash"]);
    expect(rows().map((r) => r[1])).toEqual([CACHE.path]);
    expect(button("Move to Trash (512 B)")).toBeTruthy();
  });
});

function text0(root: Element, sel: string): string | null {
  return root.querySelector(sel)?.textContent ?? null;
}

describe("duplicate sets", () => {
  // The host keeps /d/keep/a.bin and offers two other copies; a temporary file also offers the
  // kept copy's path.
  const copy = (path: string): CleanupCandidate => ({
    path,
    size: 2048,
    category: "Duplicates",
    description: "Duplicate of /d/keep/a.bin (2048 bytes)",
    duplicate_of: "/d/keep/a.bin",
  });
  const B = copy("/d/x/b.bin");
  const C = copy("/d/y/c.bin");
  const KEPT_AS_TEMP: CleanupCandidate = { ...TEMP, path: "/d/keep/a.bin", size: 2048, description: "Temporary/cache file: a.bin" };
  const keepRadios = () => $$<HTMLInputElement>(".cleanup-item .keep input[type=radio]");

  it("shows each set together under a heading, its kept copy unticked and locked, and keeps another copy on request", async () => {
    const { host, s, detect, move } = mount();
    await detect([TEMP, B, C]);
    expect(text(".cleanup-set")).toBe("Duplicate set: 3 copies of 2 KB");
    expect(rows()).toEqual([
      ["[TempFiles]", TEMP.path, "1.5 KB", TEMP.description],
      ["[Kept]", "/d/keep/a.bin", "2 KB", "Stays: the other copies of this set are duplicates of it"],
      ["[Duplicates]", B.path, "2 KB", B.description],
      ["[Duplicates]", C.path, "2 KB", C.description],
    ]);
    expect(boxes().map((b) => b.disabled)).toEqual([false, true, false, false]);
    expect(keepRadios().map((r) => r.checked)).toEqual([true, false, false]);
    // The heading sits right before its copies, the kept one first.
    expect($(".cleanup-set")!.parentElement!.nextElementSibling!.textContent).toContain("/d/keep/a.bin");

    tick(2);
    tick(3);
    expect(text(".cleanup-summary")).toBe("Selected: 4 KB");
    // Keeping C instead: C's tick goes (it stays now), the old kept copy can be ticked.
    keepRadios()[2].click();
    expect(s.selectedForCleanup).toEqual([B.path]);
    expect(rows().map((r) => r[0])).toEqual(["[TempFiles]", "[Duplicates]", "[Duplicates]", "[Kept]"]);
    expect(rows().map((r) => r[3])).toEqual([
      TEMP.description,
      "Duplicate of /d/y/c.bin (2048 bytes)",
      "Duplicate of /d/y/c.bin (2048 bytes)",
      "Stays: the other copies of this set are duplicates of it",
    ]);
    expect(boxes().map((b) => [b.checked, b.disabled])).toEqual([
      [false, false],
      [false, false],
      [true, false],
      [false, true],
    ]);
    tick(1);
    expect(text(".cleanup-summary")).toBe("Selected: 4 KB");

    button("Review Selection (2 items)").click();
    expect(rows()).toEqual([
      ["[Duplicates]", "/d/keep/a.bin", "2 KB", "Duplicate of /d/y/c.bin (2048 bytes)"],
      ["[Duplicates]", B.path, "2 KB", "Duplicate of /d/y/c.bin (2048 bytes)"],
    ]);
    await move((call) => {
      expect(call.args).toEqual({ paths: [B.path, "/d/keep/a.bin"], identities: [null, null] });
      call.resolve({ removed: 2, freed: 4096 });
    });
    expect(host.sent("cleanup_selected")).toBe(1);
  });

  it("refuses to move every copy of a set: a clear message, and Move stays disabled until one is unticked", async () => {
    const { host, detect } = mount();
    await detect([KEPT_AS_TEMP, B]);
    tick(0);
    tick(2);
    const refusal =
      "Every copy of /d/keep/a.bin is ticked. Untick one copy so that at least one stays; nothing can be moved until then.";
    expect(barTexts()).toEqual(["Preview Mode - Select items to clean up", refusal]);
    // The kept copy's own box shows the tick it got through the other row, but stays locked.
    expect(boxes().map((b) => [b.checked, b.disabled])).toEqual([
      [true, false],
      [true, true],
      [true, false],
    ]);
    button("Review Selection (2 items)").click();
    expect(barTexts()).toEqual(["⚠ Confirm Deletion - This will move 2 items to Trash", refusal]);
    const moveButton = button("Move to Trash (4 KB)");
    expect(moveButton.disabled).toBe(true);
    moveButton.click();
    expect(host.sent("cleanup_selected")).toBe(0);

    button("Back").click();
    tick(0);
    expect($(".cleanup-refusal")).toBeNull();
    button("Review Selection (1 item)").click();
    expect(button("Move to Trash (2 KB)").disabled).toBe(false);
  });
});

describe("busy states and long lists", () => {
  it("a double press on Move sends one call; Move and Back wait for the answer", async () => {
    const { host, detect } = mount();
    await detect([TEMP]);
    tick(0);
    button("Review Selection (1 item)").click();
    button("Move to Trash (1.5 KB)").click();
    expect(button("Moving to Trash…").disabled).toBe(true);
    expect(button("Back").disabled).toBe(true);
    button("Moving to Trash…").click();
    expect(host.sent("cleanup_selected")).toBe(1);
    host.take("cleanup_selected").resolve({ removed: 1, freed: 1536 });
    await settle();
    expect(barTexts()).toEqual(["✓ Cleanup Complete - Removed 1 item, freed 1.5 KB"]);
  });

  it("draws only the rows near its window, and scrolling brings the last ones", async () => {
    const { detect } = mount();
    const many = Array.from({ length: 10_000 }, (_, i) => ({ ...TEMP, path: `/d/tmp/f${String(i)}`, size: 1024 }));
    listHeight = 600;
    try {
      await detect(many);
      const drawn = rows().length;
      expect(drawn).toBeGreaterThan(0);
      expect(drawn).toBeLessThan(40);
      expect(rows()[0][1]).toBe("/d/tmp/f0");
      tick(0);
      expect(text(".cleanup-summary")).toBe("Selected: 1 KB");

      // To the end of the space the rows take, as far as the list knows their heights.
      const list = $(".cleanup-list")!;
      list.scrollTop = parseFloat($(".virtual-space")!.style.height) - listHeight;
      list.dispatchEvent(new Event("scroll"));
      await settle();
      expect(rows().at(-1)![1]).toBe("/d/tmp/f9999");
      expect(rows().length).toBeLessThan(40);
    } finally {
      listHeight = 20_000;
    }
  });
});

describe("texts", () => {
  it("name the trash as the platform does, from one table; a path's name is never the part cut", async () => {
    expect(TRASH_NAMES).toEqual({ linux: "Trash", windows: "Recycle Bin" });
    expect(TRASH_NAME).toBe("Trash");
    const { detect } = mount();
    await detect([TEMP]);
    const path = $(".cleanup-item .path")!;
    expect([".path-lead", ".path-parent", ".path-name"].map((c) => path.querySelector(c)?.textContent)).toEqual([
      "/d",
      "/tmp",
      "/a.tmp",
    ]);
    expect(path.title).toBe("/d/tmp/a.tmp");
  });
});
