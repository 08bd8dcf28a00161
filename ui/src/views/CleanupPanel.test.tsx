import { describe, expect, it } from "vitest";
import { Show } from "solid-js";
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
    buttonStartingWith("Move to Recycle Bin")!.click();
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

  it("counts ticks whose path is gone from the list, but lists and totals only what it shows", async () => {
    const { host, s, detect, move } = mount();
    await detect([TEMP, CACHE]);
    tick(0);
    tick(1);
    // A fresh detection no longer offers the cache file; its tick stays.
    await detect([COPY, TEMP]);
    expect(rows().map((r) => r[1])).toEqual([COPY.path, TEMP.path]);
    expect(boxes().map((b) => b.checked)).toEqual([false, true]);
    expect(text(".cleanup-mode-bar button.primary")).toBe("Review Selection (2 items)");
    expect(text(".cleanup-summary")).toBe("Selected: 1.5 KB");

    button("Review Selection (2 items)").click();
    expect(s.mode).toBe("confirm");
    expect(barTexts()).toEqual(["⚠ Confirm Deletion - This will move 2 items to Recycle Bin"]);
    expect(rows().map((r) => r[1])).toEqual([TEMP.path]);
    expect(buttonStartingWith("Move to Recycle Bin")!.textContent).toBe("Move to Recycle Bin (1.5 KB)");
    await move((call) => {
      expect(call.args).toEqual({ paths: [TEMP.path, CACHE.path] });
      call.resolve({ removed: 2, freed: 2048 });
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
    expect(barTexts()).toEqual(["⚠ Confirm Deletion - This will move 2 items to Recycle Bin"]);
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
      ["Move to Recycle Bin (2 KB)", "danger"],
    ]);

    button("Back").click();
    expect(s.mode).toBe("preview");
    expect(boxes().map((b) => b.checked)).toEqual([true, false, true]);
    button("Review Selection (2 items)").click();

    await move((call) => {
      expect(call.args).toEqual({ paths: [CACHE.path, TEMP.path] });
      call.resolve({ removed: 2, freed: 2048 } satisfies CleanupResult);
    });
    expect(s.mode).toBe("complete");
    expect(barTexts()).toEqual(["✓ Cleanup Complete - Removed 2 items, freed 2 KB"]);
    expect($(".cleanup-mode-bar")!.className).toBe("cleanup-mode-bar success");
    expect($(".cleanup-failures")).toBeNull();
    expect($$(".cleanup-actions button").map((b) => b.textContent)).toEqual(["Done"]);

    button("Done").click();
    expect(host.take("detect_cleanup_candidates").args).toEqual({ path: "/d" });
    expect(s.showCleanup).toBe(true);
    expect(s.mode).toBe("preview");
    expect(text(".cleanup-mode-bar button.primary")).toBe("Review Selection (0 items)");
    expect(boxes().every((b) => !b.checked)).toBe(true);
    await detect([COPY]);
    expect(rows().map((r) => r[1])).toEqual([COPY.path]);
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
    expect(barTexts()).toEqual([reason, "⚠ Confirm Deletion - This will move 1 item to Recycle Bin"]);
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
    expect(barTexts()).toEqual(["⚠ Confirm Deletion - This will move 0 items to Recycle Bin"]);
    expect(rows()).toEqual([]);
    expect(button("Move to Recycle Bin (0 B)")).toBeTruthy();
  });

  it.each<[string, CleanupResult["failed"], string | null, string[][]]>([
    ["absent", undefined, null, []],
    ["empty", [], null, []],
    [
      "one",
      [{ path: "/d/Cache/c", error: "Operation not permitted" }],
      "1 item could not be moved to the trash:",
      [["/d/Cache/c", "Operation not permitted"]],
    ],
    [
      "two",
      [
        { path: "/d/Cache/c", error: "Operation not permitted" },
        { path: "/d/gone", error: "No such file or directory" },
      ],
      "2 items could not be moved to the trash:",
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
    expect(barTexts()).toEqual(["⚠ Confirm Deletion - This will move 1 item to Recycle Bin"]);
    expect(rows().map((r) => r[1])).toEqual([CACHE.path]);
    expect(button("Move to Recycle Bin (512 B)")).toBeTruthy();
  });
});

function text0(root: Element, sel: string): string | null {
  return root.querySelector(sel)?.textContent ?? null;
}
