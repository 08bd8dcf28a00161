// The scan, browsing, view and settings state of the page, and the only actions that change it.
//
// Views read `state` and call the actions; nothing else writes. Each step of an action that
// changes several fields does so in one store write (a store write is itself a batch) or inside
// one `batch`, so a view never sees half of it. Node-valued fields are always written through
// the top-level object form: a keyed write of an object would merge it into the node held
// before, altering a record that the trail or the cache still holds.
// The host is reached only through the injected command client.
import { batch } from "solid-js";
import { createStore, unwrap } from "solid-js/store";
import { errorText, type CommandClient, type NodeInfo, type ScanStatus } from "../api/types";
import { DEFAULT_SCAN_PATH } from "../lib/platform";

export type ViewMode = "tree" | "treemap" | "sunburst";

export interface ScanProgress {
  path: string;
  files_scanned: number;
  bytes_scanned: number;
}

export interface ScanState {
  scanPath: string;
  isScanning: boolean;
  root: NodeInfo | null;
  // null stands for the root.
  selectedNode: NodeInfo | null;
  // Nodes chosen since the root; the root itself is never in it.
  breadcrumbs: NodeInfo[];
  progress: ScanProgress | null;
  error: string | null;
  viewMode: ViewMode;
  showSettings: boolean;
  followSymlinks: boolean;
  // null means unlimited.
  maxDepth: number | null;
  excludePatterns: string[];
  // Children fetched so far, keyed by the parent's path, in the order the host sent them.
  childrenByPath: Record<string, NodeInfo[]>;
  // True while a children request for that path is outstanding.
  loadingChildren: Record<string, boolean>;
}

export const STATUS_POLL_MS = 250;
export const NO_TREE_MESSAGE = "Scan finished but produced no tree";

export function initialScanState(): ScanState {
  return {
    scanPath: DEFAULT_SCAN_PATH,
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
  };
}

export function createScanStore(call: CommandClient) {
  const [state, setState] = createStore<ScanState>(initialScanState());
  // Every scan the page starts takes the next generation. Its start, poll, result and
  // cancellation replies write only while it is still the latest scan, so the late replies of a
  // scan the user has replaced change nothing; starting a scan also stops the older one's poll.
  let generation = 0;
  let stopPoll = () => {};

  function loadChildrenOfNode(node: NodeInfo | null): void {
    if (node && node.child_count > 0) void loadChildren(node.path);
  }

  // Resolves with the children of `path`, asking the host at most once per path while a request
  // is out. Never rejects: a failure is logged and yields an empty list, and since nothing is
  // stored a later call asks again. An empty answer is stored and so is never asked for twice.
  async function loadChildren(path: string | null | undefined): Promise<NodeInfo[]> {
    if (!path) return [];
    const cached = cachedChildren(path);
    if (cached) return cached;
    if (state.loadingChildren[path]) return [];
    // Marked before the request leaves: views asking in the same moment must see it.
    setState("loadingChildren", path, true);
    try {
      const children = ((await call("get_node_children", { path })) ?? []) as NodeInfo[];
      batch(() => {
        setState("childrenByPath", path, children);
        setState("loadingChildren", path, false);
      });
      return children;
    } catch (e) {
      console.error(`Loading the children of ${path} failed:`, errorText(e));
      setState("loadingChildren", path, false);
      return [];
    }
  }

  // Read through the store's property access, which a view tracks per key, so a view that asked
  // before the answer came is redrawn when it arrives (an own-property test would not be
  // tracked). Entries are always lists, which also keeps inherited object keys out.
  //
  // The list handed out is the plain array, not the store's proxy of it: an entry is only ever
  // replaced whole, never changed in place, so the tracked read above is all a view needs, and
  // views that sort or lay out tens of thousands of children then read plain objects instead of
  // creating a tracked signal for every field of every child.
  function cachedChildren(path: string): NodeInfo[] | undefined {
    const entry: unknown = state.childrenByPath[path];
    return Array.isArray(entry) ? (unwrap(entry) as NodeInfo[]) : undefined;
  }

  function childrenOf(node: NodeInfo | null | undefined): NodeInfo[] {
    return (node && cachedChildren(node.path)) || [];
  }

  async function startScan(): Promise<void> {
    stopPoll();
    const gen = ++generation;
    setState({
      isScanning: true,
      root: null,
      selectedNode: null,
      breadcrumbs: [],
      error: null,
      progress: null,
      childrenByPath: {},
      loadingChildren: {},
    });
    const options = {
      root: state.scanPath,
      follow_symlinks: state.followSymlinks,
      max_depth: state.maxDepth,
      exclude_patterns: [...state.excludePatterns],
    };
    try {
      await call("start_scan", { options });
    } catch (e) {
      if (gen === generation) setState({ error: errorText(e), isScanning: false });
      return;
    }
    if (gen === generation) startPolling(gen);
  }

  // One status poll per scan. Ticks do not wait for each other's replies, so several may be in
  // flight; stopping is idempotent and a reply of the same scan that arrives after the stop still
  // writes what it read, as the status it reports is the host's current one. The poll is
  // independent of cancelScan: a cancelled scan ends through the status it reports next.
  function startPolling(gen: number): void {
    const timer = setInterval(() => void tick(), STATUS_POLL_MS);
    const stop = () => clearInterval(timer);
    stopPoll = stop;

    async function tick(): Promise<void> {
      try {
        const status = (await call("scan_status")) as ScanStatus;
        if (gen !== generation) return;
        if (status.has_result) {
          stop();
          await finishWithResult(gen);
        } else if (typeof status.error === "string" && status.error !== "") {
          stop();
          setState({ error: status.error, isScanning: false });
        } else {
          setState({
            progress: {
              path: status.current_path,
              files_scanned: status.files_scanned,
              bytes_scanned: status.bytes_scanned,
            },
          });
        }
      } catch {
        // The host cannot be asked any more; say nothing and leave the page usable.
        stop();
        if (gen === generation) setState("isScanning", false);
      }
    }
  }

  async function finishWithResult(gen: number): Promise<void> {
    const root = (await call("get_root_info")) as NodeInfo | null;
    if (gen !== generation) return;
    if (!root) {
      setState({ isScanning: false, error: NO_TREE_MESSAGE });
      return;
    }
    setState({ root, selectedNode: root, breadcrumbs: [], isScanning: false, progress: null });
    void loadChildren(root.path);
  }

  async function cancelScan(): Promise<void> {
    const gen = generation;
    try {
      await call("cancel_scan");
    } catch (e) {
      if (gen === generation) setState("error", errorText(e));
      return;
    }
    if (gen === generation) setState({ isScanning: false, progress: null });
  }

  function selectNode(node: NodeInfo): void {
    setState({ selectedNode: node, breadcrumbs: [...state.breadcrumbs, node] });
    loadChildrenOfNode(node);
  }

  function jumpToBreadcrumb(index: number): void {
    const target = state.breadcrumbs[index];
    if (!target) return;
    setState({ breadcrumbs: state.breadcrumbs.slice(0, index + 1), selectedNode: target });
    loadChildrenOfNode(target);
  }

  function goUp(): void {
    if (state.breadcrumbs.length > 1) {
      const target = state.breadcrumbs[state.breadcrumbs.length - 2];
      setState({ breadcrumbs: state.breadcrumbs.slice(0, -1), selectedNode: target });
      loadChildrenOfNode(target);
      return;
    }
    setState({ breadcrumbs: [], selectedNode: state.root });
    if (state.root) void loadChildren(state.root.path);
  }

  // The node every view shows: the chosen one, else the root.
  function currentNode(): NodeInfo | null {
    return state.selectedNode ?? state.root;
  }

  function clearSelection(): void {
    setState({ selectedNode: null, breadcrumbs: [] });
  }

  return {
    state,
    startScan,
    cancelScan,
    selectNode,
    jumpToBreadcrumb,
    goUp,
    clearSelection,
    currentNode,
    setViewMode: (mode: ViewMode) => setState("viewMode", mode),
    setScanPath: (text: string) => setState("scanPath", text),
    setError: (text: string | null) => setState("error", text),
    // The settings dialog's writes. They store what they are given: turning the dialog's text
    // into these values is the dialog's job.
    setShowSettings: (open: boolean) => setState("showSettings", open),
    setFollowSymlinks: (follow: boolean) => setState("followSymlinks", follow),
    setMaxDepth: (depth: number | null) => setState("maxDepth", depth),
    setExcludePatterns: (patterns: readonly string[]) => setState({ excludePatterns: [...patterns] }),
    loadChildren,
    childrenOf,
  };
}

export type ScanStore = ReturnType<typeof createScanStore>;
