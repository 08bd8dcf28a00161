import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createComputed, createRoot } from "solid-js";
import type { NodeInfo } from "../api/types";
import { fakeHost, node, settle, type PendingCall } from "../test/fakeHost";
import { PREFS_KEY } from "./prefs";
import { setSizeMode, sizeMode } from "../lib/sizes";
import { createScanStore, initialScanState, isWithin, NO_TREE_MESSAGE, STATUS_POLL_MS, type ScanState } from "./scan";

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

function setup(storage: Storage | null = null) {
  const host = fakeHost();
  const store = createScanStore(host.call, storage);
  return { host, store, s: store.state };
}

const TREE: Record<string, NodeInfo[]> = { "/data": [A], "/data/a": [B, LEAF], "/data/a/b": [C] };

// Runs a scan through the fake host until the store is browsing ROOT with its children loaded.
async function browsing() {
  const t = setup();
  t.host.answer("start_scan", () => null);
  t.host.answer("scan_status", () => status({ has_result: true }));
  t.host.answer("get_root_info", () => structuredClone(ROOT));
  t.host.answer("get_node_children", (args) => TREE[String(args.path)] ?? []);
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
      inspected: null,
      resultHeld: false,
      progress: null,
      error: null,
      viewMode: "tree",
      showSettings: false,
      followSymlinks: false,
      oneFileSystem: false,
      maxDepth: null,
      excludePatterns: [],
      childrenByPath: {},
      loadingChildren: {},
      sidebarWidth: null,
      detailsOpen: true,
    } satisfies ScanState);
    expect(initialScanState()).toEqual(setup().s);
  });
});

describe("startScan", () => {
  it("keeps the result on screen while the new scan runs, and sends the settings", async () => {
    const { host, store, s } = await browsing();
    store.selectNode(A);
    await settle();
    store.setError("old");
    store.setScanPath("/home/me");
    store.setFollowSymlinks(true);
    store.setOneFileSystem(true);
    store.setMaxDepth(3);
    store.setExcludePatterns(["*.log", "node_modules"]);
    host.answer("start_scan", () => null);

    await store.startScan();

    expect([s.isScanning, s.error, s.root, s.selectedNode]).toEqual([true, null, ROOT, A]);
    expect(s.breadcrumbs).toEqual([ROOT, A]);
    expect(s.childrenByPath[A.path]).toEqual([B, LEAF]);
    expect(host.call).toHaveBeenCalledWith("start_scan", {
      options: { root: "/home/me", follow_symlinks: true, one_file_system: true, max_depth: 3, exclude_patterns: ["*.log", "node_modules"] },
    });
    // The host no longer holds the shown tree: a folder not fetched before is not asked for,
    // since the host's empty answer would be kept as its contents.
    host.call.mockClear();
    await expect(store.loadChildren(B.path)).resolves.toEqual([]);
    expect(host.call).not.toHaveBeenCalled();
    expect(s.childrenByPath[B.path]).toBeUndefined();
  });

  it.each([
    ["a cancelled scan", { error: "Scan was cancelled" }],
    ["a failed scan", { error: "Path not found: /nope" }],
  ])("%s leaves the last result on screen, with its message", async (_, outcome) => {
    const { host, store, s } = await browsing();
    store.selectNode(A);
    host.answer("start_scan", () => null);
    host.answer("scan_status", () => status(outcome));
    await store.startScan();
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    expect([s.isScanning, s.error, s.root, s.selectedNode, s.resultHeld]).toEqual([false, outcome.error, ROOT, A, false]);
  });

  it("replaces the old result, trail and cache in one write when the new one arrives", async () => {
    const { host, store, s } = await browsing();
    store.selectNode(A);
    const NEW = node("/other", { child_count: 0 });
    host.answer("start_scan", () => null);
    host.answer("scan_status", () => status({ has_result: true }));
    host.answer("get_root_info", () => NEW);
    // A children answer for the old tree that lands after the new result is dropped.
    let late: ((v: unknown) => void) | undefined;
    host.answer("get_node_children", () => new Promise((r) => (late ??= r)));
    store.jumpToBreadcrumb(0);
    store.selectNode(node("/data/x", { child_count: 1 }));
    await store.startScan();
    const seen = observe(s, ["root", "breadcrumbs", "childrenByPath"]);
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    expect(seen).toEqual([
      expect.objectContaining({ root: ROOT }),
      { root: NEW, breadcrumbs: [NEW], childrenByPath: {} },
    ]);
    late!([A]);
    await settle();
    expect(s.childrenByPath).toEqual({});
    expect(s.resultHeld).toBe(true);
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
    expect(s.breadcrumbs).toEqual([ROOT]);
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

  // The poll can report the cancellation before cancel_scan's own reply arrives; a scan started
  // in between must survive that late reply.
  it("a cancel answered after a newer start leaves the newer scan running", async () => {
    const { host, store, s } = setup();
    host.answer("start_scan", () => null);
    await store.startScan();
    const cancelling = store.cancelScan();
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    host.take("scan_status").resolve(status({ error: "Scan was cancelled" }));
    await settle();
    expect(s.isScanning).toBe(false);
    await store.startScan();
    host.take("cancel_scan").resolve(null);
    await cancelling;
    expect(s.isScanning).toBe(true);
  });

  it("a start while a scan is starting or running is ignored: one start, one poll", async () => {
    const { host, store, s } = setup();
    const first = store.startScan();
    const second = store.startScan();
    expect(host.sent("start_scan")).toBe(1);
    host.take("start_scan").resolve(null);
    await Promise.all([first, second]);
    await store.startScan();
    expect(host.sent("start_scan")).toBe(1);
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
    inspected?: NodeInfo;
  }>([
    { name: "selectNode opens a folder, trail from the root", act: (t) => t.selectNode(A), selected: A, trail: [ROOT, A], fetched: [A.path] },
    {
      name: "selecting the current node again changes nothing",
      act: (t) => (t.selectNode(A), t.selectNode(A), t.selectNode(structuredClone(A))),
      selected: A,
      trail: [ROOT, A],
      fetched: [A.path],
    },
    {
      name: "selecting a file picks it for its details and does not open it",
      act: (t) => (t.selectNode(A), t.selectNode(LEAF)),
      selected: A,
      trail: [ROOT, A],
      fetched: [A.path],
      inspected: LEAF,
    },
    {
      name: "jumpToBreadcrumb(1) keeps the root and the first folder",
      act: (t) => ([A, B, C].forEach(t.selectNode), t.jumpToBreadcrumb(1)),
      selected: A,
      trail: [ROOT, A],
      fetched: [A.path, B.path, C.path],
    },
    {
      name: "jumpToBreadcrumb(0) is the root",
      act: (t) => (t.selectNode(A), t.jumpToBreadcrumb(0)),
      selected: ROOT,
      trail: [ROOT],
      fetched: [A.path],
    },
    {
      name: "goUp drops the last crumb",
      act: (t) => ([A, B].forEach(t.selectNode), t.goUp()),
      selected: A,
      trail: [ROOT, A],
      fetched: [A.path, B.path],
    },
    {
      name: "goUp from one level down returns to the root; at the root it stays",
      act: (t) => (t.selectNode(A), t.goUp(), t.goUp()),
      selected: ROOT,
      trail: [ROOT],
      fetched: [A.path],
    },
    {
      name: "clearSelection returns to the root",
      act: (t) => ([A, B].forEach((n) => t.selectNode(n)), t.clearSelection()),
      selected: null,
      trail: [ROOT],
      fetched: [A.path, B.path],
    },
  ])("$name", async ({ act, selected, trail, fetched, inspected }) => {
    const { host, store, s } = await browsing();
    act(store);
    expect(s.selectedNode).toEqual(selected);
    expect(s.breadcrumbs).toEqual(trail);
    expect(s.inspected).toEqual(inspected ?? null);
    expect(host.call.mock.calls.map(([n, a]) => [n, a?.path])).toEqual(
      fetched.map((p) => ["get_node_children", p]),
    );
  });

  it("a grandchild chosen from the root gets the real trail, with the level in between", async () => {
    const { store, s } = await browsing();
    await store.loadChildren(A.path);
    await store.loadChildren(B.path);
    store.selectNode(C);
    expect(s.breadcrumbs.map((n) => n.path)).toEqual(["/data", "/data/a", "/data/a/b", "/data/a/b/c"]);
    store.goUp();
    expect(s.selectedNode).toEqual(B);
    // From deep down to a sibling branch: the trail is rebuilt, not appended to.
    store.selectNode(A);
    expect(s.breadcrumbs.map((n) => n.path)).toEqual(["/data", "/data/a"]);
  });

  it.each([
    ["/data/a", "/data", true],
    ["/data", "/data", true],
    ["/database", "/data", false],
    ["/usr", "/", true],
    ["C:\\x\\y", "C:\\", true],
    ["C:\\x\\y", "C:\\x", true],
    ["C:\\xy", "C:\\x", false],
  ])("isWithin(%s, %s) is %s", (path, ancestor, inside) => {
    expect(isWithin(path, ancestor)).toBe(inside);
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
    expect(s.breadcrumbs[1]).toEqual(A);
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
    store.openSettings();
    expect([s.viewMode, s.scanPath, s.error, s.showSettings]).toEqual(["sunburst", "/srv", "boom", true]);
    store.setError(null);
    expect(s.error).toBeNull();
  });
});

describe("settings", () => {
  const edit = (store: ReturnType<typeof setup>["store"]) => {
    store.setScanPath("/edited");
    store.setFollowSymlinks(true);
    store.setOneFileSystem(true);
    store.setMaxDepth(2);
    store.setExcludePatterns(["*.tmp"]);
  };
  const settings = (s: ScanState) => [s.scanPath, s.followSymlinks, s.oneFileSystem, s.maxDepth, [...s.excludePatterns]];

  it("Cancel puts back what the dialog opened with; Save keeps the edits", () => {
    const { store, s } = setup();
    store.setExcludePatterns(["node_modules"]);
    store.openSettings();
    edit(store);
    expect(settings(s)).toEqual(["/edited", true, true, 2, ["*.tmp"]]);
    store.cancelSettings();
    expect(settings(s)).toEqual(["/", false, false, null, ["node_modules"]]);
    expect(s.showSettings).toBe(false);

    store.openSettings();
    edit(store);
    store.saveSettings();
    store.openSettings();
    store.cancelSettings();
    expect(settings(s)).toEqual(["/edited", true, true, 2, ["*.tmp"]]);
  });

  it("remembers saved settings, the view, the size measure and the layout in storage; never unsaved edits", () => {
    localStorage.clear();
    const first = setup(localStorage);
    first.store.openSettings();
    edit(first.store);
    first.store.saveSettings();
    first.store.openSettings();
    first.store.setScanPath("/unsaved");
    first.store.setViewMode("types");
    first.store.setSidebarWidth(512);
    first.store.setDetailsOpen(false);
    first.store.setSizeMode("allocated");
    setSizeMode("apparent"); // as on a fresh page

    const second = setup(localStorage).s;
    expect(settings(second)).toEqual(["/edited", true, true, 2, ["*.tmp"]]);
    expect([second.viewMode, second.sidebarWidth, second.detailsOpen]).toEqual(["types", 512, false]);
    expect(sizeMode()).toBe("allocated");
    localStorage.clear();
    // Nothing remembered: the page starts in apparent sizes.
    setup(localStorage);
    expect(sizeMode()).toBe("apparent");
  });

  it.each([
    ["not JSON", "{"],
    ["not an object", "42"],
    ["wrong kinds", JSON.stringify({ scanPath: 3, maxDepth: "2", viewMode: "pie", excludePatterns: [1], sidebarWidth: -5, oneFileSystem: "yes", sizeMode: "blocks" })],
  ])("ignores a stored record that is %s", (_, text) => {
    localStorage.setItem(PREFS_KEY, text);
    expect(setup(localStorage).s).toEqual(initialScanState());
    expect(sizeMode()).toBe("apparent");
    localStorage.clear();
  });
});

describe("resume on page load", () => {
  it("shows the result the host holds", async () => {
    const { host, store, s } = setup();
    host.answer("scan_status", () => status({ is_scanning: false, has_result: true }));
    host.answer("get_root_info", () => ROOT);
    host.answer("get_node_children", () => [A]);
    await store.resume();
    expect([s.root, s.breadcrumbs, s.isScanning, s.resultHeld]).toEqual([ROOT, [ROOT], false, true]);
    expect(s.childrenByPath[ROOT.path]).toEqual([A]);
  });

  it("follows a scan that is still running to its result", async () => {
    const { host, store, s } = setup();
    host.answer("scan_status", () => status({ is_scanning: true }));
    await store.resume();
    expect([s.isScanning, s.progress?.files_scanned]).toEqual([true, 7]);
    host.answer("scan_status", () => status({ has_result: true }));
    host.answer("get_root_info", () => ROOT);
    host.answer("get_node_children", () => []);
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    expect([s.root, s.isScanning]).toEqual([ROOT, false]);
  });

  // The held result's root is still on its way when the user starts a scan: it belongs to the
  // tree the host has just dropped, so it must not land on screen as if it were the new result.
  it("drops the held result when a scan is started before it arrives", async () => {
    const { host, store, s } = setup();
    host.answer("scan_status", () => status({ is_scanning: false, has_result: true }));
    host.answer("start_scan", () => null);
    const resuming = store.resume();
    await settle();
    await store.startScan();
    host.take("get_root_info").resolve(ROOT);
    await resuming;
    expect([s.root, s.isScanning, s.resultHeld]).toEqual([null, true, false]);
    expect(host.sent("get_node_children")).toBe(0);
  });

  it.each([
    ["nothing held", () => status({ is_scanning: false })],
    ["an unreachable host", () => {
      throw "Cannot reach the program";
    }],
  ])("starts empty with %s", async (_, answer) => {
    const { host, store, s } = setup();
    host.answer("scan_status", answer);
    await store.resume();
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS * 2);
    expect(s).toEqual(initialScanState());
    expect(host.sent("scan_status")).toBe(1);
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

describe("refreshAfterCleanup", () => {
  it("fetches the root, the trail and the current folder again, without what was moved", async () => {
    const t = await browsing();
    t.store.selectNode(A);
    await settle();
    t.store.selectNode(B);
    await settle();
    t.store.selectNode(LEAF);
    expect(t.s.inspected?.path).toBe(LEAF.path);
    // The host's tree after /data/a/f went to the trash: smaller sizes all the way up.
    const SMALL_ROOT = { ...ROOT, size: 3 };
    const SMALL_A = { ...A, size: 3, child_count: 1 };
    const SMALL_B = { ...B, size: 3 };
    t.host.answer("get_root_info", () => SMALL_ROOT);
    const after: Record<string, NodeInfo[]> = { "/data": [SMALL_A], "/data/a": [SMALL_B], "/data/a/b": [C] };
    t.host.answer("get_node_children", (args) => after[String(args.path)] ?? []);
    await t.store.refreshAfterCleanup([LEAF.path]);
    await settle();
    expect(t.s.root).toEqual(SMALL_ROOT);
    expect(t.s.breadcrumbs).toEqual([SMALL_ROOT, SMALL_A, SMALL_B]);
    expect(t.s.selectedNode).toEqual(SMALL_B);
    expect(t.s.inspected).toBeNull();
    expect(t.store.childrenOf(SMALL_ROOT)).toEqual([SMALL_A]);
    expect(t.store.childrenOf(SMALL_A)).toEqual([SMALL_B]);
    expect(t.store.childrenOf(SMALL_B)).toEqual([C]);
  });

  it("shows the nearest folder that stays when the current one was moved", async () => {
    const t = await browsing();
    t.store.selectNode(A);
    await settle();
    t.store.selectNode(B);
    await settle();
    const SMALL_ROOT = { ...ROOT, size: 0 };
    t.host.answer("get_root_info", () => SMALL_ROOT);
    t.host.answer("get_node_children", (args) => (args.path === "/data" ? [] : []));
    await t.store.refreshAfterCleanup([A.path]);
    await settle();
    expect(t.s.breadcrumbs).toEqual([SMALL_ROOT]);
    expect(t.s.selectedNode).toEqual(SMALL_ROOT);
    expect(t.store.childrenOf(SMALL_ROOT)).toEqual([]);
  });
});
