import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CleanupCandidate, DetectProgress } from "../api/types";
import { fakeHost, node, settle } from "../test/fakeHost";
import { createPageStores } from ".";
import {
  createCleanupStore,
  DETECT_CANCELLED,
  DETECT_POLL_MS,
  detectProgressText,
  initialCleanupState,
  type CleanupState,
} from "./cleanup";

const CACHE: CleanupCandidate = { path: "/home/me/.cache", size: 900, category: "Cache", description: "Caches" };
const LOGS: CleanupCandidate = { path: "/var/log/old", size: 50, category: "Logs", description: "Old logs" };
// A set of three identical files: the host keeps /d/a and offers /d/b and /d/c.
const dup = (path: string, kept = "/d/a"): CleanupCandidate => ({
  path,
  size: 100,
  category: "Duplicates",
  description: `Duplicate of ${kept} (100 bytes)`,
  duplicate_of: kept,
});
const B = dup("/d/b");
const C = dup("/d/c");
// The host's kept copy is also a temporary file, so another row offers it.
const A_AS_TEMP: CleanupCandidate = { path: "/d/a", size: 100, category: "TempFiles", description: "Temporary/cache file: a" };

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

function setup() {
  const host = fakeHost();
  const store = createCleanupStore(host.call);
  return { host, store, s: store.state };
}

// A panel a person has worked with: open, in confirm, two ticks.
function confirming() {
  const t = setup();
  t.store.reviewFromReport([node(CACHE.path, { size: 900 }), node(LOGS.path, { size: 50 })]);
  t.store.setCleanupMode("confirm");
  return t;
}

// A store showing `candidates`, as a finished detection leaves it.
async function detected(candidates: CleanupCandidate[]) {
  const t = setup();
  const run = t.store.detectCandidates("/d");
  t.host.take("detect_cleanup_candidates").resolve(candidates);
  await run;
  return t;
}

describe("start values", () => {
  it("start closed in preview with nothing", () => {
    expect(setup().s).toEqual({
      candidates: [],
      showCleanup: false,
      mode: "preview",
      selectedForCleanup: [],
      result: null,
      error: null,
      keep: {},
      detecting: false,
      detectProgress: null,
      cancellingDetect: false,
      moving: false,
    } satisfies CleanupState);
    expect(initialCleanupState()).toEqual(setup().s);
  });
});

describe("detectCandidates", () => {
  it("reopens the panel on the new rows, keeps its stage, and drops the ticks no row offers any more", async () => {
    const { host, store, s } = confirming();
    store.setShowCleanup(false);
    host.answer("detect_cleanup_candidates", () => [LOGS]);
    await store.detectCandidates("/home/me");
    expect(host.call).toHaveBeenLastCalledWith("detect_cleanup_candidates", { path: "/home/me" });
    expect(s.candidates).toEqual([LOGS]);
    expect(s.showCleanup).toBe(true);
    expect(s.mode).toBe("confirm");
    expect(s.selectedForCleanup).toEqual([LOGS.path]);
    expect(store.chosen().map((c) => c.path)).toEqual([LOGS.path]);
  });

  it("on failure only logs; the panel does not open or change", async () => {
    const { host, store, s } = setup();
    host.answer("detect_cleanup_candidates", () => {
      throw "Path not found: /nope";
    });
    await store.detectCandidates("/nope");
    expect(s).toEqual(initialCleanupState());
    expect(console.error).toHaveBeenCalled();
  });

  it("is busy while its call is out, and a second press meanwhile sends nothing", async () => {
    const { host, store, s } = setup();
    const first = store.detectCandidates("/d");
    expect(s.detecting).toBe(true);
    void store.detectCandidates("/d");
    void store.detectCandidates("/elsewhere");
    expect(host.sent("detect_cleanup_candidates")).toBe(1);
    host.take("detect_cleanup_candidates").resolve([LOGS]);
    await first;
    expect([s.detecting, s.candidates]).toEqual([false, [LOGS]]);

    void store.detectCandidates("/d");
    expect(host.sent("detect_cleanup_candidates")).toBe(2);
    host.take("detect_cleanup_candidates").reject("gone");
    await settle();
    expect(s.detecting).toBe(false);
  });

  it("drops an answer that a clean-up made stale, and Done's request runs once that call is back", async () => {
    const { host, store, s } = await detected([LOGS, CACHE]);
    void store.detectCandidates("/d"); // started before the clean-up: its answer lists LOGS
    store.toggleCandidate(LOGS.path);
    store.setCleanupMode("confirm");
    const run = store.runCleanup();
    host.take("cleanup_selected").resolve({ removed: 1, freed: 50 });
    await run;

    store.resetCleanup();
    void store.detectCandidates("/d");
    expect(s.candidates).toEqual([]);
    expect(host.sent("detect_cleanup_candidates")).toBe(2);
    host.take("detect_cleanup_candidates").resolve([LOGS, CACHE]);
    await settle();
    // The stale answer is not shown; a fresh call went out in its place, and the panel still
    // says it is detecting.
    expect(s.candidates).toEqual([]);
    expect(s.detecting).toBe(true);
    expect(host.sent("detect_cleanup_candidates")).toBe(3);
    const fresh = host.take("detect_cleanup_candidates");
    expect(fresh.args).toEqual({ path: "/d" });
    fresh.resolve([CACHE]);
    await settle();
    expect([s.candidates, s.detecting]).toEqual([[CACHE], false]);
  });

  it("drops an answer that arrives after the report handed rows over", async () => {
    const { host, store, s } = setup();
    void store.detectCandidates("/d");
    store.reviewFromReport([node("/picked", { size: 5 })]);
    host.take("detect_cleanup_candidates").resolve([LOGS]);
    await settle();
    expect(s.candidates.map((c) => c.path)).toEqual(["/picked"]);
    expect(s.selectedForCleanup).toEqual(["/picked"]);
    expect(s.detecting).toBe(false);
    expect(host.sent("detect_cleanup_candidates")).toBe(1);
  });
});

describe("selection", () => {
  it.each([
    { name: "ticks in order", start: [], toggles: ["/b", "/a"], after: ["/b", "/a"] },
    { name: "twice leaves it as it was", start: ["/a"], toggles: ["/b", "/b"], after: ["/a"] },
    { name: "ignores a path no row offers", start: ["/a"], toggles: ["/elsewhere"], after: ["/a"] },
  ])("toggleCandidate $name", ({ start, toggles, after }) => {
    const { store, s } = setup();
    store.reviewFromReport(["/a", "/b"].map((p) => node(p)));
    for (const p of ["/a", "/b"]) if (!start.includes(p)) store.toggleCandidate(p);
    toggles.forEach(store.toggleCandidate);
    expect(s.selectedForCleanup).toEqual(after);
  });

  it("reviewFromReport puts the nodes up as manual rows, ticked once each, in a fresh preview", async () => {
    const { host, store, s } = confirming();
    host.answer("cleanup_selected", () => {
      throw "Access is denied";
    });
    await store.runCleanup();
    store.reviewFromReport([node("/x", { size: 5 }), node("/y", { size: 7 }), node("/x", { size: 5 })]);
    expect(s).toEqual({
      candidates: [
        { path: "/x", size: 5, category: "Manual", description: "Selected in report", identity: null },
        { path: "/y", size: 7, category: "Manual", description: "Selected in report", identity: null },
        { path: "/x", size: 5, category: "Manual", description: "Selected in report", identity: null },
      ],
      selectedForCleanup: ["/x", "/y"],
      showCleanup: true,
      mode: "preview",
      error: null,
      result: null,
      keep: {},
      detecting: false,
      detectProgress: null,
      cancellingDetect: false,
      moving: false,
    } satisfies CleanupState);
    expect(store.selectedTotal()).toBe(12);
    expect(store.chosen().map((c) => [c.path, c.size])).toEqual([
      ["/x", 5],
      ["/y", 7],
    ]);
  });

  it("reviewFromReport of no nodes changes nothing", () => {
    const { store, s } = confirming();
    const before = JSON.parse(JSON.stringify(s)) as CleanupState;
    store.reviewFromReport([]);
    expect(s).toEqual(before);
  });

  it("Clear in the report withdraws the rows it handed over and their ticks, hidden or not", async () => {
    const host = fakeHost();
    const stores = createPageStores(host.call);
    const c = stores.cleanup.state;
    stores.reportSelection.toggle(node("/home/me/photos", { size: 4096 }), true);
    stores.cleanup.reviewFromReport(stores.reportSelection.nodes());
    stores.cleanup.setShowCleanup(false);
    stores.reportSelection.clear();
    expect([c.candidates, c.selectedForCleanup]).toEqual([[], []]);
    expect(stores.reportSelection.count()).toBe(0);

    // Detected rows are not the report's: Clear leaves them and their ticks alone.
    host.answer("detect_cleanup_candidates", () => [LOGS]);
    await stores.cleanup.detectCandidates("/");
    stores.cleanup.toggleCandidate(LOGS.path);
    stores.reportSelection.clear();
    expect([c.candidates, c.selectedForCleanup]).toEqual([[LOGS], [LOGS.path]]);
  });
});

describe("duplicate sets", () => {
  it("the kept copy cannot be ticked until another copy is kept; keeping a ticked copy drops its tick", async () => {
    const { store, s } = await detected([B, C]);
    store.toggleCandidate("/d/a");
    expect(s.selectedForCleanup).toEqual([]);
    store.toggleCandidate("/d/b");
    store.toggleCandidate("/d/c");
    store.keepCopy("/d/a", "/d/b");
    expect(s.keep).toEqual({ "/d/a": "/d/b" });
    expect(s.selectedForCleanup).toEqual(["/d/c"]);
    store.toggleCandidate("/d/a");
    expect(s.selectedForCleanup).toEqual(["/d/c", "/d/a"]);
    expect(store.chosen().map((c) => [c.path, c.size, c.description])).toEqual([
      ["/d/a", 100, "Duplicate of /d/b (100 bytes)"],
      ["/d/c", 100, "Duplicate of /d/b (100 bytes)"],
    ]);

    // A copy that is not in the set, or an unknown set, changes nothing.
    store.keepCopy("/d/a", "/elsewhere");
    store.keepCopy("/nope", "/d/c");
    expect(s.keep).toEqual({ "/d/a": "/d/b" });
  });

  it("a fresh detection keeps a choice that still names a copy of its set and forgets the others", async () => {
    const { host, store, s } = await detected([B, C, dup("/e/y", "/e/x")]);
    store.keepCopy("/d/a", "/d/c");
    store.keepCopy("/e/x", "/e/y");
    host.answer("detect_cleanup_candidates", () => [B, C, dup("/e/z", "/e/x")]);
    await store.detectCandidates("/d");
    expect(s.keep).toEqual({ "/d/a": "/d/c" });
  });

  it("refuses a selection that would move every copy of a set: no call goes out", async () => {
    const { host, store, s } = await detected([A_AS_TEMP, B, C]);
    for (const p of ["/d/a", "/d/b", "/d/c"]) store.toggleCandidate(p);
    expect(s.selectedForCleanup).toEqual(["/d/a", "/d/b", "/d/c"]);
    expect(store.refusedSets().map((set) => set.id)).toEqual(["/d/a"]);
    store.setCleanupMode("confirm");
    await store.runCleanup();
    expect(host.sent("cleanup_selected")).toBe(0);

    store.toggleCandidate("/d/c");
    expect(store.refusedSets()).toEqual([]);
    const run = store.runCleanup();
    expect(host.take("cleanup_selected").args).toEqual({ paths: ["/d/a", "/d/b"], identities: [null, null] });
    expect(s.moving).toBe(true);
    void run;
  });
});

describe("runCleanup and the panel's stages", () => {
  it("sends each path with the identity of the item its row was listed for, null where none", async () => {
    // Two rows whose texts look alike (a name that is not valid text and its twin) stay two
    // items: each tick goes out with its own row's identity.
    const twin = { ...B, path: "/d/copy\uFFFD.bin", identity: "801.2-10-f-1" };
    const { host, store } = await detected([{ ...C, identity: "801.2-11-f-1" }, twin, { ...LOGS, identity: null }]);
    for (const p of [LOGS.path, twin.path, C.path]) store.toggleCandidate(p);
    store.setCleanupMode("confirm");
    void store.runCleanup();
    expect(host.take("cleanup_selected").args).toEqual({
      paths: [LOGS.path, twin.path, C.path],
      identities: [null, "801.2-10-f-1", "801.2-11-f-1"],
    });

    const fromReport = setup();
    fromReport.store.reviewFromReport([node("/r/one", { size: 3, identity: "801.2-20-d-0" }), node("/r/two", { size: 4 })]);
    fromReport.store.setCleanupMode("confirm");
    void fromReport.store.runCleanup();
    expect(fromReport.host.take("cleanup_selected").args).toEqual({
      paths: ["/r/one", "/r/two"],
      identities: ["801.2-20-d-0", null],
    });
  });

  it("asks for the identity of a row offered without one and sends what was read then", async () => {
    // A report row of a folder too large for identities when listed: read when it is offered.
    const late = setup();
    late.store.reviewFromReport([node("/r/one", { size: 3, identity: "801.2-20-d-0" }), node("/r/big", { size: 4 })]);
    const asked = late.host.take("get_identities");
    expect(asked.args).toEqual({ paths: ["/r/big"] });
    asked.resolve(["801.2-30-f-1"]);
    await settle();
    late.store.setCleanupMode("confirm");
    void late.store.runCleanup();
    expect(late.host.take("cleanup_selected").args).toEqual({
      paths: ["/r/one", "/r/big"],
      identities: ["801.2-20-d-0", "801.2-30-f-1"],
    });

    // An answer that arrives after the rows were replaced fills in nothing.
    const stale = setup();
    stale.store.reviewFromReport([node("/r/a", { size: 1 })]);
    const old = stale.host.take("get_identities");
    stale.store.reviewFromReport([node("/r/a", { size: 1 })]);
    old.resolve(["801.2-99-f-1"]);
    await settle();
    stale.store.setCleanupMode("confirm");
    void stale.store.runCleanup();
    expect(stale.host.take("cleanup_selected").args).toEqual({ paths: ["/r/a"], identities: [null] });
  });

  it("sends the ticked paths once, even on a double press, and completes with the answer", async () => {
    const { host, store, s } = confirming();
    const run = store.runCleanup();
    void store.runCleanup();
    expect(host.sent("cleanup_selected")).toBe(1);
    expect(s.moving).toBe(true);
    const pending = host.take("cleanup_selected");
    expect(pending.args).toEqual({ paths: [CACHE.path, LOGS.path], identities: [null, null] });
    pending.resolve({ removed: 2, freed: 950 });
    await run;
    expect(s.result).toEqual({ removed: 2, freed: 950 });
    expect(s.mode).toBe("complete");
    expect([s.error, s.moving]).toEqual([null, false]);
  });

  it("keeps the stage and selection on failure and shows the text; success clears it", async () => {
    const { host, store, s } = confirming();
    const first = store.runCleanup();
    host.take("cleanup_selected").reject("Access is denied");
    await first;
    expect(s.error).toBe("Access is denied");
    expect(s.mode).toBe("confirm");
    expect(s.moving).toBe(false);
    expect(s.selectedForCleanup).toEqual([CACHE.path, LOGS.path]);

    const second = store.runCleanup();
    host.take("cleanup_selected").resolve({ removed: 1, freed: 50 });
    await second;
    await settle();
    expect(s.error).toBeNull();
  });

  it("closing keeps everything; resetCleanup returns to an empty preview without the old rows", async () => {
    const { host, store, s } = confirming();
    host.answer("cleanup_selected", () => ({ removed: 2, freed: 950 }));
    await store.runCleanup();
    store.setShowCleanup(false);
    expect(s).toMatchObject({ showCleanup: false, mode: "complete", result: { removed: 2 }, selectedForCleanup: [CACHE.path, LOGS.path] });

    store.resetCleanup();
    expect(s).toMatchObject({ mode: "preview", candidates: [], selectedForCleanup: [], result: null, error: null, showCleanup: false });
  });
});

describe("detection progress and cancel", () => {
  const progress = (over: Partial<DetectProgress> = {}): DetectProgress => ({
    is_detecting: true,
    path: "/d",
    stage: "Duplicates: hashing",
    folders_examined: 0,
    files_examined: 3,
    bytes_examined: 2048,
    files_to_examine: 10,
    cancelled: false,
    ...over,
  });

  it("shows the stage and counts while it runs, and a cancelled detection leaves the rows as they were", async () => {
    vi.useFakeTimers();
    try {
      const t = await detected([LOGS]);
      const run = t.store.detectCandidates("/d");
      expect(t.s.detecting).toBe(true);
      expect(detectProgressText(t.s.detectProgress, t.s.cancellingDetect)).toBe("Detecting clean-up candidates…");
      t.host.answer("get_detect_progress", () => progress());
      await vi.advanceTimersByTimeAsync(DETECT_POLL_MS);
      expect(t.s.detectProgress).toEqual(progress());
      expect(detectProgressText(t.s.detectProgress, false)).toBe("Duplicates: hashing — 3 of 10 files, 2 KB read");
      // A second press while it runs asks for no other detection.
      await t.store.detectCandidates("/d");
      expect(t.host.sent("detect_cleanup_candidates")).toBe(2);

      t.host.answer("cancel_detect", () => null);
      await t.store.cancelDetect();
      expect(t.host.sent("cancel_detect")).toBe(1);
      expect(detectProgressText(t.s.detectProgress, t.s.cancellingDetect)).toBe("Cancelling the detection…");
      t.host.take("detect_cleanup_candidates").reject(DETECT_CANCELLED);
      await run;
      expect(t.s.detecting).toBe(false);
      expect(t.s.detectProgress).toBeNull();
      expect(t.s.candidates).toEqual([LOGS]);
      expect(console.error).not.toHaveBeenCalled();
      // The poll stopped with the call.
      const polls = t.host.sent("get_detect_progress");
      await vi.advanceTimersByTimeAsync(DETECT_POLL_MS * 4);
      expect(t.host.sent("get_detect_progress")).toBe(polls);
    } finally {
      vi.useRealTimers();
    }
  });

  it("names folders and files for stages that cannot tell their total", () => {
    expect(
      detectProgressText(progress({ stage: "Duplicates: listing files", folders_examined: 1, files_examined: 1200, files_to_examine: null }), false),
    ).toBe("Duplicates: listing files — 1 folder, 1,200 files, 2 KB");
    expect(detectProgressText(progress({ cancelled: true }), false)).toBe("Cancelling the detection…");
  });

  it("tells the scan what a clean-up moved: every path sent that did not fail", async () => {
    const host = fakeHost();
    const onMoved = vi.fn();
    const store = createCleanupStore(host.call, { onMoved });
    store.reviewFromReport([node("/x", { size: 5 }), node("/y", { size: 7 }), node("/z", { size: 1 })]);
    store.setCleanupMode("confirm");
    host.answer("cleanup_selected", () => ({ removed: 2, freed: 6, failed: [{ path: "/y", error: "busy" }] }));
    await store.runCleanup();
    expect(onMoved).toHaveBeenCalledWith(["/x", "/z"]);
  });
});
