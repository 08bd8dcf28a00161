// The scan, browsing, view and settings state of the page, and the only actions that change it.
//
// Views read `state` and call the actions; nothing else writes. Each step of an action that
// changes several fields does so in one store write (a store write is itself a batch) or inside
// one `batch`, so a view never sees half of it. Node-valued fields are always written through
// the top-level object form: a keyed write of an object would merge it into the node held
// before, altering a record that the trail or the cache still holds.
// The host is reached only through the injected command client.
//
// A result stays on screen until the next one arrives: starting a scan, cancelling it or its
// failure leave the tree the user is looking at. The host drops its own tree when a scan starts,
// so from then on the page only shows what it has already fetched (`resultHeld` false).
import { batch } from "solid-js";
import { createStore, unwrap } from "solid-js/store";
import { errorText, type CommandClient, type NodeInfo, type ScanStatus } from "../api/types";
import { DEFAULT_SCAN_PATH } from "../lib/platform";
import { setSizeMode, sizeMode, type SizeMode } from "../lib/sizes";
import { loadPrefs, savePrefs, type Prefs } from "./prefs";

export type ViewMode = "tree" | "treemap" | "sunburst" | "types";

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
  // The trail from the scan's root to the current node, both included: the real path, whichever
  // way the node was reached. Empty without a result.
  breadcrumbs: NodeInfo[];
  // A node picked for its details without being opened (a file); null shows the current node.
  inspected: NodeInfo | null;
  // False once the host no longer holds the tree on screen (a later scan was started): folders
  // not fetched before cannot be opened until a new result arrives.
  resultHeld: boolean;
  progress: ScanProgress | null;
  error: string | null;
  viewMode: ViewMode;
  showSettings: boolean;
  followSymlinks: boolean;
  // Mount points of other devices below the root are kept as empty folders.
  oneFileSystem: boolean;
  // null means unlimited.
  maxDepth: number | null;
  excludePatterns: string[];
  // Children fetched so far, keyed by the parent's path, in the order the host sent them.
  childrenByPath: Record<string, NodeInfo[]>;
  // True while a children request for that path is outstanding.
  loadingChildren: Record<string, boolean>;
  // Sidebar width in CSS pixels; null for the layout's default.
  sidebarWidth: number | null;
  // The details strip shows its lines (false: only its heading).
  detailsOpen: boolean;
}

// The settings a scan is started with; the dialog edits them and Cancel restores them.
type ScanSettings = Pick<ScanState, "scanPath" | "followSymlinks" | "oneFileSystem" | "maxDepth" | "excludePatterns">;

export const STATUS_POLL_MS = 250;
export const NO_TREE_MESSAGE = "Scan finished but produced no tree";

export function initialScanState(): ScanState {
  return {
    scanPath: DEFAULT_SCAN_PATH,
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
  };
}

// Whether `path` is `ancestor` or lies below it. Both separators count, so the rule holds for
// the host's paths on either platform; a root that ends in its separator ("/", "C:\\") has
// everything below it.
export function isWithin(path: string, ancestor: string): boolean {
  if (path === ancestor) return true;
  if (!path.startsWith(ancestor)) return false;
  const last = ancestor[ancestor.length - 1];
  if (last === "/" || last === "\\") return true;
  const next = path[ancestor.length];
  return next === "/" || next === "\\";
}

// Only folders open; anything else is picked for its details.
export function opens(node: NodeInfo): boolean {
  return node.node_type === "Directory";
}

// `storage` keeps the settings, the view, the size measure and the layout between runs; null
// forgets them. The size measure is the page's one (../lib/sizes): a new store sets it from what
// was remembered, else to apparent.
export function createScanStore(call: CommandClient, storage: Storage | null = null) {
  const { sizeMode: savedSizeMode, ...saved } = loadPrefs(storage);
  setSizeMode(savedSizeMode ?? "apparent");
  const [state, setState] = createStore<ScanState>({ ...initialScanState(), ...saved });
  // What the settings dialog opened with, while it is open.
  let settingsAtOpen: ScanSettings | null = null;
  // Bumped whenever a new result replaces the cache: a children answer for an older tree that
  // arrives after it is dropped rather than stored beside the new tree's.
  let treeGeneration = 0;
  // Every scan the page starts or follows takes the next generation. Its start, poll, result and
  // cancellation replies write only while it is still the latest scan, so the late replies of a
  // scan the user has replaced change nothing; starting a scan also stops the older one's poll.
  let scanGeneration = 0;
  let stopPoll = () => {};

  function currentSettings(): ScanSettings {
    return {
      scanPath: state.scanPath,
      followSymlinks: state.followSymlinks,
      oneFileSystem: state.oneFileSystem,
      maxDepth: state.maxDepth,
      excludePatterns: [...state.excludePatterns],
    };
  }

  // Writes what is in force: while the dialog is open its unsaved edits are not.
  function remember(): void {
    const prefs: Prefs = {
      ...(settingsAtOpen ?? currentSettings()),
      viewMode: state.viewMode,
      sizeMode: sizeMode(),
      sidebarWidth: state.sidebarWidth,
      detailsOpen: state.detailsOpen,
    };
    savePrefs(storage, prefs);
  }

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
    // The host answers an empty list for every path of a tree it no longer holds; storing that
    // would show the folder as empty for good.
    if (state.root && !state.resultHeld) return [];
    // Marked before the request leaves: views asking in the same moment must see it.
    setState("loadingChildren", path, true);
    const asked = treeGeneration;
    try {
      const children = ((await call("get_node_children", { path })) ?? []) as NodeInfo[];
      if (asked !== treeGeneration) return [];
      batch(() => {
        setState("childrenByPath", path, children);
        setState("loadingChildren", path, false);
      });
      return children;
    } catch (e) {
      console.error(`Loading the children of ${path} failed:`, errorText(e));
      if (asked === treeGeneration) setState("loadingChildren", path, false);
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

  // A start while the page follows a scan is ignored: the host refuses a second scan, and the
  // running one's poll must go on.
  async function startScan(): Promise<void> {
    if (state.isScanning) return;
    stopPoll();
    const gen = ++scanGeneration;
    // The result on screen stays until the new one arrives.
    setState({ isScanning: true, error: null, progress: null });
    remember();
    const options = {
      root: state.scanPath,
      follow_symlinks: state.followSymlinks,
      one_file_system: state.oneFileSystem,
      max_depth: state.maxDepth,
      exclude_patterns: [...state.excludePatterns],
    };
    try {
      await call("start_scan", { options });
    } catch (e) {
      if (gen === scanGeneration) setState({ error: errorText(e), isScanning: false });
      return;
    }
    if (gen !== scanGeneration) return;
    // The host dropped its tree as the scan started.
    setState("resultHeld", false);
    startPolling(gen);
  }

  // Picks up what the host holds when the page (re)loads: a finished result is shown, a running
  // scan is followed to its end. A host that cannot be asked leaves the page as it started.
  async function resume(): Promise<void> {
    let status: ScanStatus;
    try {
      status = (await call("scan_status")) as ScanStatus;
    } catch {
      return;
    }
    if (state.root || state.isScanning) return;
    stopPoll();
    const gen = ++scanGeneration;
    if (status.is_scanning) {
      setState({
        isScanning: true,
        progress: {
          path: status.current_path,
          files_scanned: status.files_scanned,
          bytes_scanned: status.bytes_scanned,
        },
      });
      startPolling(gen);
    } else if (status.has_result) {
      try {
        await finishWithResult(gen);
      } catch {
        // no result after all: the page starts empty
      }
    }
  }

  // One status poll per scan. Ticks do not wait for each other's replies, so several may be in
  // flight; stopping is idempotent and a reply of the same scan that arrives after the stop still
  // writes what it read, as the status it reports is the host's current one. The poll is
  // independent of cancelScan: a cancelled scan ends through the status it reports next.
  //
  // A whole scan ends with a result, a folder scanned again with the same tree refreshed:
  // `finish` is what follows a status that says the job ended well.
  function startPolling(gen: number, finish: (gen: number) => Promise<void> = finishWithResult): void {
    const timer = setInterval(() => void tick(), STATUS_POLL_MS);
    const stop = () => clearInterval(timer);
    stopPoll = stop;

    async function tick(): Promise<void> {
      try {
        const status = (await call("scan_status")) as ScanStatus;
        if (gen !== scanGeneration) return;
        // While a folder is scanned again the host still holds the tree: a result counts
        // once nothing runs.
        if (status.has_result && !status.is_scanning && !status.error) {
          stop();
          await finish(gen);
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
        if (gen === scanGeneration) setState("isScanning", false);
      }
    }
  }

  // The root of the tree the host holds once a job ended; null when a newer scan took over, or
  // when there is no tree (which the page then says).
  async function heldRoot(gen: number): Promise<NodeInfo | null> {
    const root = (await call("get_root_info")) as NodeInfo | null;
    if (gen !== scanGeneration) return null;
    if (!root) setState({ isScanning: false, error: NO_TREE_MESSAGE });
    return root;
  }

  async function finishWithResult(gen: number): Promise<void> {
    const root = await heldRoot(gen);
    if (!root) return;
    treeGeneration++;
    setState({
      root,
      selectedNode: root,
      breadcrumbs: [root],
      inspected: null,
      isScanning: false,
      progress: null,
      resultHeld: true,
      childrenByPath: {},
      loadingChildren: {},
    });
    void loadChildren(root.path);
  }

  // After a clean-up the host's tree no longer holds what was moved, and every folder above it
  // is smaller: the root, the trail and the current folder's children are fetched again, and
  // folders fetched before are asked again when next shown. Where the current folder (or the
  // entry picked for its details) was moved, the nearest folder above it that stays is shown.
  async function refreshAfterCleanup(moved: readonly string[]): Promise<void> {
    if (!state.root || !state.resultHeld || moved.length === 0) return;
    const gone = (path: string) => moved.some((m) => isWithin(path, m));
    const gen = scanGeneration;
    let root: NodeInfo | null;
    try {
      root = (await call("get_root_info")) as NodeInfo | null;
    } catch (e) {
      console.error("Reloading the scan after the clean-up failed:", errorText(e));
      return;
    }
    if (gen !== scanGeneration || !root || !state.resultHeld) return;
    const wanted = state.breadcrumbs.map((c) => c.path);
    const stays = wanted.findIndex(gone);
    if (stays >= 0) wanted.length = stays;
    treeGeneration++;
    setState({
      root,
      childrenByPath: {},
      loadingChildren: {},
      inspected: state.inspected && !gone(state.inspected.path) ? state.inspected : null,
    });
    const trail: NodeInfo[] = [root];
    for (const path of wanted.slice(1)) {
      const children = await loadChildren(trail[trail.length - 1].path);
      if (gen !== scanGeneration) return;
      const next = children.find((c) => c.path === path);
      if (!next) break;
      trail.push(next);
    }
    const current = trail[trail.length - 1];
    setState({ breadcrumbs: trail, selectedNode: current });
    void loadChildren(current.path);
  }

  // Shows the result the host holds now (an imported scan), as a finished scan's would be.
  async function showHeldResult(): Promise<void> {
    stopPoll();
    await finishWithResult(++scanGeneration);
  }

  // Scans the folder `path` of the tree on screen again; the host puts the new contents in
  // place and updates the folders above. The trail, the current folder and the picked entry
  // stay where they still exist. Refused by the host (the message shows) during a scan, for a
  // file, or for a path outside the tree.
  async function rescanFolder(path: string): Promise<void> {
    if (state.isScanning || !state.root) return;
    stopPoll();
    const gen = ++scanGeneration;
    setState({ isScanning: true, error: null, progress: null });
    try {
      await call("rescan_folder", { path });
    } catch (e) {
      if (gen === scanGeneration) setState({ error: errorText(e), isScanning: false });
      return;
    }
    if (gen === scanGeneration) startPolling(gen, refreshKeepingPlace);
  }

  async function refreshKeepingPlace(gen: number): Promise<void> {
    const root = await heldRoot(gen);
    if (!root) return;
    const trailPaths = state.breadcrumbs.slice(1).map((b) => b.path);
    const inspectedPath = state.inspected?.path;
    treeGeneration++;
    setState({ root, resultHeld: true, childrenByPath: {}, loadingChildren: {} });
    const trail: NodeInfo[] = [root];
    for (const path of trailPaths) {
      const next = (await loadChildren(trail[trail.length - 1].path)).find((c) => c.path === path && opens(c));
      if (gen !== scanGeneration) return;
      if (!next) break;
      trail.push(next);
    }
    const current = trail[trail.length - 1];
    const shown = await loadChildren(current.path);
    if (gen !== scanGeneration) return;
    setState({
      breadcrumbs: trail,
      selectedNode: current,
      inspected: shown.find((c) => c.path === inspectedPath) ?? null,
      isScanning: false,
      progress: null,
    });
  }

  async function cancelScan(): Promise<void> {
    const gen = scanGeneration;
    try {
      await call("cancel_scan");
    } catch (e) {
      if (gen === scanGeneration) setState("error", errorText(e));
      return;
    }
    if (gen === scanGeneration) setState({ isScanning: false, progress: null });
  }

  // The real trail to `node`: from the root down through the folders fetched so far (a node on
  // screen was reached through them). Should a level be missing, the trail keeps the crumbs
  // that lead to the node and ends with it.
  function trailTo(node: NodeInfo): NodeInfo[] {
    const root = state.root;
    if (!root || node.path === root.path) return root ? [root] : [node];
    const trail: NodeInfo[] = [root];
    let at = root;
    while (at.path !== node.path) {
      const next = cachedChildren(at.path)?.find((c) => isWithin(node.path, c.path));
      if (!next) {
        const known = state.breadcrumbs.filter((b) => b.path !== node.path && isWithin(node.path, b.path));
        return [...(known.length > 0 ? known : [root]), node];
      }
      trail.push(next.path === node.path ? node : next);
      at = next;
    }
    return trail;
  }

  // A folder becomes the current node; anything else is only picked for its details. Choosing
  // the current node again changes nothing.
  function selectNode(node: NodeInfo): void {
    if (!opens(node)) {
      setState({ inspected: node });
      return;
    }
    if (node.path === currentNode()?.path) {
      if (state.inspected) setState({ inspected: null });
      return;
    }
    setState({ selectedNode: node, breadcrumbs: trailTo(node), inspected: null });
    loadChildrenOfNode(node);
  }

  function jumpToBreadcrumb(index: number): void {
    const target = state.breadcrumbs[index];
    if (!target) return;
    setState({ breadcrumbs: state.breadcrumbs.slice(0, index + 1), selectedNode: target, inspected: null });
    loadChildrenOfNode(target);
  }

  // One level up the trail; at the root it stays there.
  function goUp(): void {
    if (state.breadcrumbs.length > 1) jumpToBreadcrumb(state.breadcrumbs.length - 2);
  }

  // The node every view shows: the chosen one, else the root.
  function currentNode(): NodeInfo | null {
    return state.selectedNode ?? state.root;
  }

  // Back to the root, from anywhere.
  function clearSelection(): void {
    setState({ selectedNode: null, breadcrumbs: state.root ? [state.root] : [], inspected: null });
  }

  function openSettings(): void {
    if (state.showSettings) return;
    settingsAtOpen = currentSettings();
    setState("showSettings", true);
  }

  // Closes the dialog and puts back what it opened with.
  function cancelSettings(): void {
    const back = settingsAtOpen;
    settingsAtOpen = null;
    setState({ ...(back ?? {}), showSettings: false });
  }

  function saveSettings(): void {
    settingsAtOpen = null;
    setState("showSettings", false);
    remember();
  }

  return {
    state,
    startScan,
    rescanFolder,
    resume,
    showHeldResult,
    cancelScan,
    refreshAfterCleanup,
    selectNode,
    jumpToBreadcrumb,
    goUp,
    clearSelection,
    currentNode,
    setSizeMode: (mode: SizeMode) => {
      setSizeMode(mode);
      remember();
    },
    setViewMode: (mode: ViewMode) => {
      setState("viewMode", mode);
      remember();
    },
    setSidebarWidth: (width: number | null) => {
      setState("sidebarWidth", width);
      remember();
    },
    setDetailsOpen: (open: boolean) => {
      setState("detailsOpen", open);
      remember();
    },
    setScanPath: (text: string) => setState("scanPath", text),
    setError: (text: string | null) => setState("error", text),
    openSettings,
    cancelSettings,
    saveSettings,
    // The settings dialog's writes, applied as the user edits. They store what they are given:
    // turning the dialog's text into these values is the dialog's job.
    setFollowSymlinks: (follow: boolean) => setState("followSymlinks", follow),
    setOneFileSystem: (stay: boolean) => setState("oneFileSystem", stay),
    setMaxDepth: (depth: number | null) => setState("maxDepth", depth),
    setExcludePatterns: (patterns: readonly string[]) => setState({ excludePatterns: [...patterns] }),
    loadChildren,
    childrenOf,
  };
}

export type ScanStore = ReturnType<typeof createScanStore>;
