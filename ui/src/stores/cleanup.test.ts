import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CleanupCandidate } from "../api/types";
import { fakeHost, node, settle } from "../test/fakeHost";
import { createCleanupStore, initialCleanupState, type CleanupState } from "./cleanup";

const CACHE: CleanupCandidate = { path: "/home/me/.cache", size: 900, category: "Cache", description: "Caches" };
const LOGS: CleanupCandidate = { path: "/var/log/old", size: 50, category: "Logs", description: "Old logs" };

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

function setup() {
  const host = fakeHost();
  const store = createCleanupStore(host.call);
  return { host, store, s: store.state };
}

// A panel a person has worked with: open, in confirm, two ticks, an old error.
function confirming() {
  const t = setup();
  t.store.reviewFromReport([node(CACHE.path, { size: 900 }), node(LOGS.path, { size: 50 })]);
  t.store.setCleanupMode("confirm");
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
    } satisfies CleanupState);
    expect(initialCleanupState()).toEqual(setup().s);
  });
});

describe("detectCandidates", () => {
  it("reopens the panel on the new rows and keeps its stage and ticks", async () => {
    const { host, store, s } = confirming();
    store.setShowCleanup(false);
    host.answer("detect_cleanup_candidates", () => [LOGS]);
    await store.detectCandidates("/home/me");
    expect(host.call).toHaveBeenLastCalledWith("detect_cleanup_candidates", { path: "/home/me" });
    expect(s.candidates).toEqual([LOGS]);
    expect(s.showCleanup).toBe(true);
    expect(s.mode).toBe("confirm");
    expect(s.selectedForCleanup).toEqual([CACHE.path, LOGS.path]);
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
});

describe("selection", () => {
  it.each([
    { name: "ticks in order", start: [], toggles: ["/b", "/a"], after: ["/b", "/a"] },
    { name: "twice leaves it as it was", start: ["/a"], toggles: ["/b", "/b"], after: ["/a"] },
    { name: "unticks every occurrence", start: ["/a", "/b", "/a"], toggles: ["/a"], after: ["/b"] },
  ])("toggleCandidate $name", ({ start, toggles, after }) => {
    const { store, s } = setup();
    store.reviewFromReport(start.map((p) => node(p)));
    toggles.forEach(store.toggleCandidate);
    expect(s.selectedForCleanup).toEqual(after);
  });

  it("reviewFromReport puts the nodes up as manual rows, ticked, in a fresh preview", async () => {
    const { host, store, s } = confirming();
    host.answer("cleanup_selected", () => {
      throw "Access is denied";
    });
    await store.runCleanup();
    store.reviewFromReport([node("/x", { size: 5 }), node("/y", { size: 7 })]);
    expect(s).toEqual({
      candidates: [
        { path: "/x", size: 5, category: "Manual", description: "Selected in report" },
        { path: "/y", size: 7, category: "Manual", description: "Selected in report" },
      ],
      selectedForCleanup: ["/x", "/y"],
      showCleanup: true,
      mode: "preview",
      error: null,
      result: null,
    });
  });

  it("reviewFromReport of no nodes changes nothing", () => {
    const { store, s } = confirming();
    const before = JSON.parse(JSON.stringify(s)) as CleanupState;
    store.reviewFromReport([]);
    expect(s).toEqual(before);
  });
});

describe("runCleanup and the panel's stages", () => {
  it("sends the ticked paths and completes with the answer", async () => {
    const { host, store, s } = confirming();
    const run = store.runCleanup();
    const pending = host.take("cleanup_selected");
    expect(pending.args).toEqual({ paths: [CACHE.path, LOGS.path] });
    pending.resolve({ removed: 2, freed: 950 });
    await run;
    expect(s.result).toEqual({ removed: 2, freed: 950 });
    expect(s.mode).toBe("complete");
    expect(s.error).toBeNull();
  });

  it("keeps the stage and selection on failure and shows the text; success clears it", async () => {
    const { host, store, s } = confirming();
    const first = store.runCleanup();
    host.take("cleanup_selected").reject("Access is denied");
    await first;
    expect(s.error).toBe("Access is denied");
    expect(s.mode).toBe("confirm");
    expect(s.selectedForCleanup).toEqual([CACHE.path, LOGS.path]);

    const second = store.runCleanup();
    host.take("cleanup_selected").resolve({ removed: 1, freed: 50 });
    await second;
    await settle();
    expect(s.error).toBeNull();
  });

  it("closing keeps everything; resetCleanup returns to an empty preview but keeps the rows", async () => {
    const { host, store, s } = confirming();
    host.answer("cleanup_selected", () => ({ removed: 2, freed: 950 }));
    await store.runCleanup();
    store.setShowCleanup(false);
    expect(s).toMatchObject({ showCleanup: false, mode: "complete", result: { removed: 2 }, selectedForCleanup: [CACHE.path, LOGS.path] });

    store.resetCleanup();
    expect(s).toMatchObject({ mode: "preview", selectedForCleanup: [], result: null, error: null, showCleanup: false });
    expect(s.candidates).toHaveLength(2);
  });
});
