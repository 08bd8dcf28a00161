import { describe, expect, it, vi } from "vitest";
import { App } from "../App";
import { STATUS_POLL_MS } from "../stores/scan";
import { node, settle } from "../test/fakeHost";
import { componentHarness } from "../test/mount";
import { Header } from "./Header";
import { Settings } from "./Settings";
import { clampWidth, SIDEBAR_MIN } from "./Splitter";

const { $, $$, mount } = componentHarness({ quietErrors: true });
const buttonTexts = () => $$(".controls button").map((b) => b.textContent);

function type(el: HTMLInputElement | HTMLTextAreaElement, text: string) {
  el.value = text;
  el.dispatchEvent(new Event("input", { bubbles: true }));
}

describe("header, settings and the store", () => {
  function mountBoth() {
    const t = mount((stores) => (
      <>
        <Header stores={stores} />
        <Settings stores={stores} />
      </>
    ));
    $<HTMLButtonElement>(".icon-btn")!.click();
    return t;
  }

  it("keeps the header's path field and the dialog's path field the same text", () => {
    const { s } = mountBoth();
    const header = $<HTMLInputElement>(".controls input")!;
    const dialog = $<HTMLInputElement>("#default-path")!;
    expect(header.value).toBe("/");
    type(header, "/home/me");
    expect([s.scanPath, dialog.value]).toEqual(["/home/me", "/home/me"]);
    type(dialog, "/srv");
    expect([s.scanPath, header.value]).toEqual(["/srv", "/srv"]);
  });

  it("applies every field as it is edited; Cancel puts back what the dialog opened with, Save keeps", () => {
    const { s } = mountBoth();
    const fields = () => [s.followSymlinks, s.oneFileSystem, s.maxDepth, [...s.excludePatterns]];
    const editAll = () => {
      $<HTMLInputElement>("#follow-symlinks")!.click();
      $<HTMLInputElement>("#one-file-system")!.click();
      type($<HTMLInputElement>("#max-depth")!, "0");
      type($<HTMLTextAreaElement>("#exclude-patterns")!, " build \n\n*.log");
    };
    editAll();
    expect(fields()).toEqual([true, true, 0, [" build ", "*.log"]]);

    $$("button").find((b) => b.textContent === "Cancel")!.click();
    expect(s.showSettings).toBe(false);
    expect(fields()).toEqual([false, false, null, []]);
    expect($(".limits-badge")).toBeNull();

    $<HTMLButtonElement>(".icon-btn")!.click();
    editAll();
    $$("button").find((b) => b.textContent === "Save")!.click();
    expect(fields()).toEqual([true, true, 0, [" build ", "*.log"]]);
    // The header's badge says what scans leave out.
    expect($(".limits-badge")!.textContent).toBe("2 excludes · depth 0 · follows links · one file system");

    // Reopened, the dialog shows what is in force.
    $<HTMLButtonElement>(".icon-btn")!.click();
    expect($<HTMLInputElement>("#follow-symlinks")!.checked).toBe(true);
    expect($<HTMLInputElement>("#one-file-system")!.checked).toBe(true);
    expect($<HTMLInputElement>("#max-depth")!.value).toBe("0");
    expect($<HTMLTextAreaElement>("#exclude-patterns")!.value).toBe(" build \n*.log");
    type($<HTMLInputElement>("#max-depth")!, "");
    expect(s.maxDepth).toBe(null);
  });

  it("does not take a line break or a half-typed number away from the typist", () => {
    mountBoth();
    const patterns = $<HTMLTextAreaElement>("#exclude-patterns")!;
    type(patterns, "*.log\n");
    expect(patterns.value).toBe("*.log\n");
    const depth = $<HTMLInputElement>("#max-depth")!;
    type(depth, "5");
    type(depth, "");
    expect(depth.value).toBe("");
  });

  it("closes on a click on the dim overlay but not on one inside the panel", () => {
    const { s } = mountBoth();
    $(".settings-body")!.click();
    expect(s.showSettings).toBe(true);
    $(".settings-overlay")!.click();
    expect(s.showSettings).toBe(false);
    expect($(".settings-overlay")).toBeNull();
  });
});

describe("the scan-files menu", () => {
  const key = (el: Element, k: string) => el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true }));

  it("opens from the keyboard, moves over the items it may use, and Escape closes it without reaching the page", () => {
    mount((stores) => <Header stores={stores} />);
    const reached: string[] = [];
    const onWindow = (e: KeyboardEvent) => reached.push(e.key);
    window.addEventListener("keydown", onWindow);
    const button = $$("button").find((b) => b.textContent?.startsWith("Scan files"))!;
    expect(button.getAttribute("aria-haspopup")).toBe("menu");

    // Up opens on the last item; with nothing scanned only "Open scan…" may be used.
    button.focus();
    key(button, "ArrowUp");
    const menu = $('[role="menu"]')!;
    expect(button.getAttribute("aria-expanded")).toBe("true");
    expect(button.getAttribute("aria-controls")).toBe(menu.id);
    expect($$('[role="menuitem"]').map((b) => [b.textContent, (b as HTMLButtonElement).disabled])).toEqual([
      ["Export scan…", true],
      ["Open scan…", false],
      ["Compare with…", true],
    ]);
    expect(document.activeElement?.textContent).toBe("Open scan…");
    key(document.activeElement!, "ArrowDown");
    expect(document.activeElement?.textContent).toBe("Open scan…");

    key(document.activeElement!, "Escape");
    expect($('[role="menu"]')).toBeNull();
    expect(document.activeElement).toBe(button);
    expect(button.getAttribute("aria-expanded")).toBe("false");
    expect(reached).toEqual([]);

    // A click opens it; a press elsewhere closes it.
    button.click();
    expect($('[role="menu"]')).not.toBeNull();
    document.body.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    expect($('[role="menu"]')).toBeNull();
    window.removeEventListener("keydown", onWindow);
  });
});

describe("the frame through a scan", () => {
  const ROOT = node("/data", { name: "data", size: 3 * 1024 * 1024, item_count: 42, child_count: 0 });

  it("shows the states of a scan: idle, starting, scanning, browsing", async () => {
    vi.useFakeTimers();
    const { host, s } = mount((stores) => <App stores={stores} />);
    expect($(".empty-state h2")!.textContent).toBe("No scan data");
    expect(buttonTexts()).toEqual(["Start Scan", "Detect Cleanup"]);

    $<HTMLButtonElement>(".controls button")!.click();
    expect($(".empty-state p")!.textContent).toBe("Starting scan...");
    expect($(".loading-indicator")).not.toBeNull();
    expect(buttonTexts()).toEqual(["Scanning...", "Cancel Scan", "Detect Cleanup"]);
    expect($<HTMLButtonElement>(".controls button")!.disabled).toBe(true);

    host.take("start_scan").resolve(null);
    await settle();
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    host.take("scan_status").resolve({
      has_result: false,
      error: null,
      current_path: "/data/x",
      files_scanned: 1234,
      bytes_scanned: 1536,
    });
    await settle();
    expect($(".progress-text")!.textContent).toBe(`Scanning: /data/x | ${(1234).toLocaleString()} files | 1.5 KB`);
    expect($(".empty-state")).toBeNull();

    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    host.take("scan_status").resolve({ has_result: true, error: null });
    await settle();
    host.take("get_root_info").resolve(ROOT);
    await settle();
    expect(s.isScanning).toBe(false);
    expect($(".progress")).toBeNull();
    expect(buttonTexts()).toEqual(["Start Scan", "Detect Cleanup"]);
    expect($$(".details-panel h3, .details-panel p").map((e) => e.textContent)).toEqual([
      "data",
      "Path: /data",
      "Size: 3 MB",
      "Items: 42",
      "Type: Directory",
    ]);

    // The details fold to their heading and back.
    $<HTMLButtonElement>(".details-toggle")!.click();
    expect([$$(".details-panel p").length, s.detailsOpen]).toEqual([0, false]);
    $<HTMLButtonElement>(".details-toggle")!.click();
    expect($$(".details-panel p")).toHaveLength(4);
  });

  it("Escape closes the settings first, then the clean-up panel, and only then returns to the root", async () => {
    vi.useFakeTimers();
    const { host, stores, s } = mount((st) => <App stores={st} />);
    const escape = () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    host.answer("get_node_children", () => []);
    host.answer("detect_cleanup_candidates", () => []);
    // Browsing a folder below the root, with the clean-up panel open and the settings over it.
    stores.scan.setScanPath("/data");
    host.answer("start_scan", () => null);
    host.answer("scan_status", () => ({ is_scanning: false, has_result: true, error: null }));
    host.answer("get_root_info", () => node("/data", { child_count: 1 }));
    await stores.scan.startScan();
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    stores.scan.selectNode(node("/data/sub"));
    await stores.cleanup.detectCandidates("/data");
    $<HTMLButtonElement>(".icon-btn")!.click();
    type($<HTMLInputElement>("#default-path")!, "/edited");

    escape();
    expect([s.showSettings, stores.cleanup.state.showCleanup, s.selectedNode?.path, s.scanPath]).toEqual([false, true, "/data/sub", "/data"]);
    escape();
    expect([stores.cleanup.state.showCleanup, s.selectedNode?.path]).toEqual([false, "/data/sub"]);
    escape();
    expect(s.selectedNode).toBeNull();
    expect(s.breadcrumbs.map((b) => b.path)).toEqual(["/data"]);
  });

  it("Enter in the path field starts a scan; Backspace and Home move up and home unless typing", async () => {
    vi.useFakeTimers();
    const { host, stores, s } = mount((st) => <App stores={st} />);
    const field = $<HTMLInputElement>(".controls input")!;
    type(field, "/typed");
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    const started = host.take("start_scan");
    expect(started.args).toEqual({
      options: { root: "/typed", follow_symlinks: false, one_file_system: false, max_depth: null, exclude_patterns: [] },
    });
    started.resolve(null);
    await settle();

    host.answer("get_node_children", (args) => (args.path === "/data" ? [node("/data/a")] : [node("/data/a/b")]));
    host.answer("scan_status", () => ({ is_scanning: false, has_result: true, error: null }));
    host.answer("get_root_info", () => node("/data", { child_count: 1 }));
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    await settle();
    stores.scan.selectNode(node("/data/a"));
    await settle();
    stores.scan.selectNode(node("/data/a/b"));
    const press = (key: string, target: EventTarget = document.body) =>
      target.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));
    press("Backspace", field);
    expect(s.selectedNode?.path).toBe("/data/a/b");
    press("Backspace");
    expect(s.selectedNode?.path).toBe("/data/a");
    stores.scan.selectNode(node("/data/a/b"));
    press("Home");
    expect(s.breadcrumbs.map((b) => b.path)).toEqual(["/data"]);
  });

  it("shows an error until it is closed, and the next scan clears it", async () => {
    const { host, s } = mount((stores) => <App stores={stores} />);
    $<HTMLButtonElement>(".controls button")!.click();
    host.take("start_scan").reject("Scan already in progress");
    await settle();
    expect($(".error")!.firstChild!.textContent).toBe("Scan already in progress");
    $<HTMLButtonElement>(".error-close")!.click();
    expect([s.error, $(".error")]).toEqual([null, null]);

    $<HTMLButtonElement>(".controls button")!.click();
    host.take("start_scan").reject("again");
    await settle();
    expect($(".error")).not.toBeNull();
    $<HTMLButtonElement>(".controls button")!.click();
    expect($(".error")).toBeNull();
  });

  it("asks for clean-up candidates of the typed path, not of the scanned root", () => {
    const { host } = mount((stores) => <App stores={stores} />);
    type($<HTMLInputElement>(".controls input")!, "/typed");
    $$("button").find((b) => b.textContent === "Detect Cleanup")!.click();
    expect(host.take("detect_cleanup_candidates").args).toEqual({ path: "/typed" });
  });
});

describe("the sidebar's splitter", () => {
  it("resizes by arrow keys within its bounds, remembers the width, and a double click resets it", () => {
    const { s } = mount((stores) => <App stores={stores} />);
    const handle = $<HTMLElement>('[role="separator"]')!;
    expect(handle.getAttribute("aria-label")).toBe("Sidebar width");
    // jsdom lays nothing out, so the sidebar measures 0 wide: the first step lands on the
    // minimum, the next one goes on from the width now held.
    handle.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
    expect(s.sidebarWidth).toBe(SIDEBAR_MIN);
    handle.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
    expect(s.sidebarWidth).toBe(SIDEBAR_MIN + 16);
    expect($<HTMLElement>(".main-content")!.style.getPropertyValue("--sidebar-width")).toBe(`${String(SIDEBAR_MIN + 16)}px`);
    expect((JSON.parse(localStorage.getItem("dorvane.prefs")!) as { sidebarWidth: unknown }).sidebarWidth).toBe(SIDEBAR_MIN + 16);
    handle.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    expect(s.sidebarWidth).toBeNull();
  });

  it.each([
    [100, 900, SIDEBAR_MIN],
    [400.4, 900, 400],
    [2000, 900, 900],
  ])("clamps %d within [min, %d] to %d", (width, max, out) => {
    expect(clampWidth(width, max)).toBe(out);
  });
});
