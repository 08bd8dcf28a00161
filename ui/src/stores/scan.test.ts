import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createComputed, createRoot } from "solid-js";
import type { NodeInfo } from "../api/types";
import { fakeHost, node, settle, type PendingCall } from "../test/fakeHost";
import { createScanStore, initialScanState, NO_TREE_MESSAGE, STATUS_POLL_MS, type ScanState } from "./scan";

const ROOT = node("/data", { child_count: 2 });
const A = node("/data/a", { child_count: 3, size: 10 });
const B = node("/data/a/b", { child_count: 1 });
const C = node("/data/a/b/c", { child_count: 2 });
const LEAF = node("/data/a/f", { node_type: "File", child_count: 0 });

const status = (over: Record<string, unknown> = {}) => ({
  has_result: false,
  error: null,
  current_path: "/data/x",
  files_scanned: 7,
  bytes_scanned: 4096,
  ...over,
});

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function setup() {
  const host = fakeHost();
  const store = createScanStore(host.call);
  return { host, store, s: store.state };
}

// Runs a scan through the fake host until the store is browsing ROOT with its children loaded.
async function browsing() {
  const t = setup();
  t.host.answer("start_scan", () => null);
  t.host.answer("scan_status", () => status({ has_result: true }));
  t.host.answer("get_root_info", () => structuredClone(ROOT));
  t.host.answer("get_node_children", () => []);
  await t.store.startScan();
  await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
  expect(t.s.root).toEqual(ROOT);
  t.host.call.mockClear();
  return t;
}

// Records every combination of the given fields a view could observe.
function observe<K extends keyof ScanState>(s: ScanState, keys: K[]) {
  const seen: Pick<ScanState, K>[] = [];
  createRoot(() =>
    createComputed(() => {
      const snap = {} as Pick<ScanState, K>;
      for (const k of keys) snap[k] = s[k];
      seen.push(snap);
    }),
  );
  return seen;
}

describe("start values", () => {
  it("start with the platform's root folder and nothing scanned", () => {
    expect(setup().s).toEqual({
      scanPath: "/",
      isScanning: false,
      root: null,
      selectedNode: null,
      breadcrumbs: [],
      progress: null,
      error: null,
      viewMode: "tree",
      showSettings: false,
      followSymlinks: false,
      maxDepth: null,
      excludePatterns: [],
      childrenByPath: {},
      loadingChildren: {},
    } satisfies ScanState);
    expect(initialScanState()).toEqual(setup().s);
  });
});

describe("startScan", () => {
  it("clears the last result and cache in one write and sends the settings", async () => {
    const { host, store, s } = await browsing();
    await store.loadChildren(A.path);
    store.selectNode(A);
    store.setError("old");
    store.setScanPath("/home/me");
    store.setFollowSymlinks(true);
    store.setMaxDepth(3);
    store.setExcludePatterns(["*.log", "node_modules"]);
    const seen = observe(s, ["isScanning", "root", "selectedNode", "breadcrumbs", "error", "childrenByPath"]);
    host.answer("start_scan", () => null);

    await store.startScan();

    expect(seen).toHaveLength(2);
    expect(seen[1]).toEqual({
      isScanning: true,
      root: null,
      selectedNode: null,
      breadcrumbs: [],
      error: null,
      childrenByPath: {},
    });
    expect(s.loadingChildren).toEqual({});
    expect(host.call).toHaveBeenCalledWith("start_scan", {
      options: { root: "/home/me", follow_symlinks: true, max_depth: 3, exclude_patterns: ["*.log", "node_modules"] },
    });
  });

  it("shows the host's refusal and does not poll", async () => {
    const { host, store, s } = setup();
    host.answer("start_scan", () => {
      throw "Scan already in progress";
    });
    await store.startScan();
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 4);
    expect(s.error).toBe("Scan already in progress");
    expect(s.isScanning).toBe(false);
    expect(host.sent("scan_status")).toBe(0);
  });
});

describe("status poll", () => {
  async function scanning() {
    const t = setup();
    t.host.answer("start_scan", () => null);
    await t.store.startScan();
    return t;
  }

  it("shows progress and keeps polling without waiting for replies", async () => {
    const { host, s } = await scanning();
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 2);
    // Two ticks in flight, the first still unanswered.
    expect(host.named("scan_status")).toHaveLength(2);
    host.take("scan_status").resolve(status({ error: "" }));
    await settle();
    expect(s.isScanning).toBe(true);
    expect(s.progress).toEqual({ path: "/data/x", files_scanned: 7, bytes_scanned: 4096 });
    expect(s.error).toBeNull();
  });

  it("on a result shows the root in one write, loads its children and stops", async () => {
    const { host, s } = await scanning();
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    host.take("scan_status").resolve(status());
    await settle();
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    host.take("scan_status").resolve(status({ has_result: true }));
    await settle();
    const seen = observe(s, ["root", "selectedNode", "isScanning", "progress"]);
    host.take("get_root_info").resolve(ROOT);
    await settle();

    expect(seen).toEqual([
      { root: null, selectedNode: null, isScanning: true, progress: expect.anything() as unknown },
      { root: ROOT, selectedNode: ROOT, isScanning: false, progress: null },
    ]);
    expect(s.breadcrumbs).toEqual([]);
    expect(host.take("get_node_children").args).toEqual({ path: ROOT.path });
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 4);
    expect(host.sent("scan_status")).toBe(2);
  });

  it.each([
    {
      outcome: "an error text",
      reply: (h: ReturnType<typeof fakeHost>) => {
        h.take("scan_status").resolve(status({ error: "Path not found: /nope" }));
        return settle();
      },
      error: "Path not found: /nope",
    },
    {
      outcome: "a result without a tree",
      reply: async (h: ReturnType<typeof fakeHost>) => {
        h.take("scan_status").resolve(status({ has_result: true }));
        await settle();
        h.take("get_root_info").resolve(null);
      },
      error: NO_TREE_MESSAGE,
    },
    {
      outcome: "a rejected status call",
      reply: (h: ReturnType<typeof fakeHost>) => {
        h.take("scan_status").reject("connection lost");
        return settle();
      },
      error: null,
    },
    {
      outcome: "a rejected root call",
      reply: async (h: ReturnType<typeof fakeHost>) => {
        h.take("scan_status").resolve(status({ has_result: true }));
        await settle();
        h.take("get_root_info").reject("gone");
      },
      error: null,
    },
  ])("$outcome ends the scan with banner $error and stops polling", async ({ reply, error }) => {
    const { host, s } = await scanning();
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    await reply(host);
    await settle();
    expect(s.isScanning).toBe(false);
    expect(s.error).toBe(error);
    expect(s.root).toBeNull();
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 4);
    expect(host.sent("scan_status")).toBe(1);
  });
});

describe("cancelScan", () => {
  it("ends the scan as the page sees it, and the poll still reports the host's outcome", async () => {
    const { host, store, s } = setup();
    host.answer("start_scan", () => null);
    host.answer("cancel_scan", () => null);
    await store.startScan();
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    host.take("scan_status").resolve(status());
    await settle();
    expect(s.progress).not.toBeNull();

    await store.cancelScan();
    expect(s.isScanning).toBe(false);
    expect(s.progress).toBeNull();

    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    host.take("scan_status").resolve(status({ error: "Scan was cancelled" }));
    await settle();
    expect(s.error).toBe("Scan was cancelled");
  });

  it("shows a refusal and leaves the scan flag as it was", async () => {
    const { host, store, s } = setup();
    host.answer("start_scan", () => null);
    host.answer("cancel_scan", () => {
      throw "No scan in progress";
    });
    await store.startScan();
    await store.cancelScan();
    expect(s.error).toBe("No scan in progress");
    expect(s.isScanning).toBe(true);
  });

  // Cancel, then Start again before the cancelled scan's poll has its answer: whatever that late
  // answer says belongs to the scan that asked, not to the one now running.
  it.each([
    { late: "its cancellation", settle: (c: PendingCall) => c.resolve(status({ error: "Scan was cancelled" })) },
    { late: "a result", settle: (c: PendingCall) => c.resolve(status({ has_result: true })) },
    { late: "progress", settle: (c: PendingCall) => c.resolve(status({ current_path: "/old" })) },
    { late: "a failure", settle: (c: PendingCall) => c.reject("connection lost") },
  ])("a start after a cancel ignores $late from the older scan's poll", async ({ settle: late }) => {
    const { host, store, s } = setup();
    host.answer("start_scan", () => null);
    host.answer("cancel_scan", () => null);
    await store.startScan();
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    const oldPoll = host.take("scan_status");
    await store.cancelScan();
    await store.startScan();

    late(oldPoll);
    await settle();
    expect(s).toMatchObject({ isScanning: true, error: null, root: null, progress: null });
    expect(host.sent("get_root_info")).toBe(0);

    // Only the new scan polls now, and its answers are heard.
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    expect(host.named("scan_status")).toHaveLength(1);
    host.take("scan_status").resolve(status());
    await settle();
    expect(s.progress).toEqual({ path: "/data/x", files_scanned: 7, bytes_scanned: 4096 });
  });

  it("a cancel answered after a newer start leaves the newer scan running", async () => {
    const { host, store, s } = setup();
    host.answer("start_scan", () => null);
    await store.startScan();
    const cancelling = store.cancelScan();
    await store.startScan();
    host.take("cancel_scan").resolve(null);
    await cancelling;
    expect(s.isScanning).toBe(true);
  });

  it("an older start answered after a newer one starts no second poll", async () => {
    const { host, store, s } = setup();
    const first = store.startScan();
    const second = store.startScan();
    host.take("start_scan").resolve(null);
    host.take("start_scan").resolve(null);
    await Promise.all([first, second]);
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    expect(host.sent("scan_status")).toBe(1);
    expect(s.isScanning).toBe(true);
  });
});

describe("browsing actions", () => {
  type Store = Awaited<ReturnType<typeof browsing>>["store"];
  it.each<{
    name: string;
    act: (store: Store) => void;
    selected: NodeInfo | null;
    trail: NodeInfo[];
    fetched: string[];
  }>([
    { name: "selectNode appends and loads", act: (t) => t.selectNode(A), selected: A, trail: [A], fetched: [A.path] },
    {
      name: "selectNode twice appends twice, fetches once",
      act: (t) => (t.selectNode(A), t.selectNode(A)),
      selected: A,
      trail: [A, A],
      fetched: [A.path],
    },
    { name: "selectNode of an empty node asks nothing", act: (t) => t.selectNode(LEAF), selected: LEAF, trail: [LEAF], fetched: [] },
    {
      name: "jumpToBreadcrumb(0) keeps the first crumb",
      act: (t) => ([A, B, C].forEach(t.selectNode), t.jumpToBreadcrumb(0)),
      selected: A,
      trail: [A],
      fetched: [A.path, B.path, C.path],
    },
    {
      name: "goUp drops the last crumb",
      act: (t) => ([A, B].forEach(t.selectNode), t.goUp()),
      selected: A,
      trail: [A],
      fetched: [A.path, B.path],
    },
    {
      name: "goUp from one crumb returns to the root",
      act: (t) => (t.selectNode(A), t.goUp()),
      selected: ROOT,
      trail: [],
      // The root's children were cached by the scan, so only A is asked for.
      fetched: [A.path],
    },
    {
      name: "clearSelection",
      act: (t) => ([A, B].forEach((n) => t.selectNode(n)), t.clearSelection()),
      selected: null,
      trail: [],
      fetched: [A.path, B.path],
    },
  ])("$name", async ({ act, selected, trail, fetched }) => {
    const { host, store, s } = await browsing();
    act(store);
    expect(s.selectedNode).toEqual(selected);
    expect(s.breadcrumbs).toEqual(trail);
    expect(host.call.mock.calls.map(([n, a]) => [n, a?.path])).toEqual(
      fetched.map((p) => ["get_node_children", p]),
    );
  });

  it("goUp without a scan selects nothing and asks nothing", () => {
    const { host, store, s } = setup();
    store.goUp();
    expect(s.selectedNode).toBeNull();
    expect(host.call).not.toHaveBeenCalled();
  });

  it("selecting a node leaves the records already held (trail, root) as they were", async () => {
    const { store, s } = await browsing();
    const a = structuredClone(A);
    store.selectNode(a);
    expect(s.root).toEqual(ROOT);
    store.selectNode(structuredClone(B));
    expect(a).toEqual(A);
    expect(s.breadcrumbs[0]).toEqual(A);
    store.goUp();
    store.goUp();
    store.selectNode(structuredClone(C));
    expect(s.root).toEqual(ROOT);
  });

  it("the plain setters write their field", () => {
    const { store, s } = setup();
    store.setViewMode("sunburst");
    store.setScanPath("/srv");
    store.setError("boom");
    store.setShowSettings(true);
    expect([s.viewMode, s.scanPath, s.error, s.showSettings]).toEqual(["sunburst", "/srv", "boom", true]);
    store.setError(null);
    expect(s.error).toBeNull();
  });
});

describe("children cache", () => {
  it("sends one request for concurrent asks and marks the path while it is out", async () => {
    const { host, store, s } = setup();
    const first = store.loadChildren(A.path);
    expect(s.loadingChildren[A.path]).toBe(true);
    await expect(store.loadChildren(A.path)).resolves.toEqual([]);
    expect(host.sent("get_node_children")).toBe(1);

    host.take("get_node_children").resolve([B, LEAF]);
    await expect(first).resolves.toEqual([B, LEAF]);
    expect(s.loadingChildren[A.path]).toBe(false);
    expect(store.childrenOf(A)).toEqual([B, LEAF]);
    await expect(store.loadChildren(A.path)).resolves.toEqual([B, LEAF]);
    expect(host.sent("get_node_children")).toBe(1);
  });

  it("caches an empty answer", async () => {
    const { host, store, s } = setup();
    host.answer("get_node_children", () => []);
    await store.loadChildren(LEAF.path);
    await store.loadChildren(LEAF.path);
    expect(host.sent("get_node_children")).toBe(1);
    expect(Object.hasOwn(s.childrenByPath, LEAF.path)).toBe(true);
  });

  it("does not store a failure, so the next ask retries", async () => {
    const { host, store, s } = setup();
    const first = store.loadChildren(A.path);
    host.take("get_node_children").reject("Permission denied");
    await expect(first).resolves.toEqual([]);
    expect(console.error).toHaveBeenCalled();
    expect(s.loadingChildren[A.path]).toBe(false);
    expect(store.childrenOf(A)).toEqual([]);

    const again = store.loadChildren(A.path);
    host.take("get_node_children").resolve([B]);
    await expect(again).resolves.toEqual([B]);
  });

  it("redraws a reader of childrenOf when the answer arrives", async () => {
    const { host, store } = setup();
    const seen: number[] = [];
    createRoot(() => createComputed(() => seen.push(store.childrenOf(A).length)));
    const load = store.loadChildren(A.path);
    host.take("get_node_children").resolve([B, LEAF]);
    await load;
    expect(seen).toEqual([0, 2]);
  });

  it("answers an empty list for no path, and childrenOf never fetches", async () => {
    const { host, store } = setup();
    await expect(store.loadChildren("")).resolves.toEqual([]);
    expect(store.childrenOf(null)).toEqual([]);
    expect(store.childrenOf(A)).toEqual([]);
    expect(store.childrenOf(node("toString"))).toEqual([]);
    expect(host.call).not.toHaveBeenCalled();
  });
});
