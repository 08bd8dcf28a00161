import { describe, expect, it, vi } from "vitest";
import type { NodeInfo } from "../api/types";
import { ItemMenu } from "../frame/ItemMenu";
import { browse } from "../test/browse";
import { node, settle } from "../test/fakeHost";
import { componentHarness } from "../test/mount";
import { Sidebar } from "../views/Sidebar";
import { copyText, NOTICE_MS } from "./itemActions";
import { STATUS_POLL_MS } from "./scan";

const { $$, mount } = componentHarness({ fakeTimers: true, quietErrors: true });

const ROOT = node("/r", { size: 30, child_count: 1, item_count: 5 });
const DOCS = node("/r/docs", { size: 30, child_count: 2, item_count: 4 });
const PICS = node("/r/docs/pics", { size: 20, child_count: 1, item_count: 2 });
const NOTE = node("/r/docs/note", { size: 10, node_type: "File", child_count: 0 });
const PIC = node("/r/docs/pics/p", { size: 20, node_type: "File", child_count: 0 });
const TREE: Record<string, NodeInfo[]> = { "/r": [DOCS], "/r/docs": [PICS, NOTE], "/r/docs/pics": [PIC] };

// The same tree after "pics" grew by 100 bytes: the host's totals above it moved too.
const GROWN: Record<string, NodeInfo[]> = {
  "/r": [{ ...DOCS, size: 130 }],
  "/r/docs": [{ ...PICS, size: 120 }, NOTE],
  "/r/docs/pics": [{ ...PIC, size: 120 }],
};

async function browsingPics(deep = true) {
  const t = mount((stores) => (
    <>
      <Sidebar stores={stores} />
      <ItemMenu stores={stores} />
    </>
  ));
  await browse(t.host, t.stores, ROOT, TREE);
  t.stores.scan.selectNode(DOCS);
  if (deep) {
    t.stores.scan.selectNode(PICS);
    t.stores.scan.selectNode(PIC); // a file: picked for its details
  }
  await settle();
  return t;
}

describe("rescan this folder", () => {
  it("follows the job's progress, then shows the new totals where the user was", async () => {
    const { host, stores, s } = await browsingPics();
    let running = true;
    host.answer("rescan_folder", () => null);
    // While the folder is scanned again the host still holds the tree.
    host.answer("scan_status", () =>
      running
        ? { is_scanning: true, has_result: true, error: null, current_path: "/r/docs/pics", files_scanned: 1, bytes_scanned: 5 }
        : { is_scanning: false, has_result: true, error: null },
    );
    await stores.items.rescanFolder("/r/docs/pics");
    expect(host.call).toHaveBeenCalledWith("rescan_folder", { path: "/r/docs/pics" });
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    expect(s.isScanning).toBe(true);
    expect(s.progress?.path).toBe("/r/docs/pics");
    expect(s.root?.size).toBe(30);

    running = false;
    host.answer("get_root_info", () => ({ ...ROOT, size: 130 }));
    host.answer("get_node_children", (args) => GROWN[String(args.path)] ?? []);
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    await settle();
    expect(s.isScanning).toBe(false);
    expect(s.root?.size).toBe(130);
    expect(s.breadcrumbs.map((b) => [b.path, b.size])).toEqual([
      ["/r", 130],
      ["/r/docs", 130],
      ["/r/docs/pics", 120],
    ]);
    expect(s.selectedNode?.size).toBe(120);
    expect(s.inspected).toEqual({ ...PIC, size: 120 });
    expect(s.error).toBeNull();
  });

  it("keeps the trail only as far as it still exists", async () => {
    const { host, stores, s } = await browsingPics();
    host.answer("rescan_folder", () => null);
    host.answer("scan_status", () => ({ is_scanning: false, has_result: true, error: null }));
    host.answer("get_root_info", () => ({ ...ROOT, size: 10 }));
    host.answer("get_node_children", (args) => ({ "/r": [{ ...DOCS, size: 10 }], "/r/docs": [NOTE] })[String(args.path)] ?? []);
    await stores.items.rescanFolder("/r/docs");
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    await settle();
    expect(s.breadcrumbs.map((b) => b.path)).toEqual(["/r", "/r/docs"]);
    expect(s.selectedNode?.path).toBe("/r/docs");
    expect(s.inspected).toBeNull();
  });

  it("shows a refusal or a cancellation and keeps the tree on screen", async () => {
    const { host, stores, s } = await browsingPics();
    host.answer("rescan_folder", () => {
      throw "Scan already in progress";
    });
    await stores.items.rescanFolder("/r/docs");
    expect(s.error).toBe("Scan already in progress");
    expect(s.isScanning).toBe(false);

    host.answer("rescan_folder", () => null);
    host.answer("scan_status", () => ({ is_scanning: false, has_result: true, error: "Scan was cancelled" }));
    await stores.items.rescanFolder("/r/docs");
    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    expect(s.error).toBe("Scan was cancelled");
    expect(s.isScanning).toBe(false);
    expect(s.root).toEqual(ROOT);
    expect(s.breadcrumbs.map((b) => b.path)).toEqual(["/r", "/r/docs", "/r/docs/pics"]);
  });
});

describe("the actions menu", () => {
  const row = (name: string) => $$(".tree-row").find((r) => r.querySelector(".name")?.textContent === name)!;
  const menuItems = () => [...document.querySelectorAll<HTMLElement>('[role="menu"] [role="menuitem"]')].map((b) => b.textContent);

  it("opens on a right click or Shift+F10, offers rescanning for folders only, and closes with Escape", async () => {
    await browsingPics(false);
    row("pics").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 5, clientY: 5 }));
    await settle();
    expect(document.querySelector('[role="menu"]')?.getAttribute("aria-label")).toBe("Actions for /r/docs/pics");
    expect(menuItems()).toEqual(["Open in file manager", "Copy path", "Rescan this folder"]);
    expect(document.activeElement?.textContent).toBe("Open in file manager");
    document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowUp", bubbles: true }));
    expect(document.activeElement?.textContent).toBe("Rescan this folder");
    const escape = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    document.activeElement!.dispatchEvent(escape);
    expect(escape.defaultPrevented).toBe(true); // the page's Escape (back to the root) does not run
    expect(menuItems()).toEqual([]);

    const note = row("note");
    note.focus();
    note.dispatchEvent(new KeyboardEvent("keydown", { key: "F10", shiftKey: true, bubbles: true, cancelable: true }));
    await settle();
    expect(menuItems()).toEqual(["Open in file manager", "Copy path"]);
    document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(document.activeElement).toBe(note);
  });

  it("opens in the file manager, or shows the host's reason", async () => {
    const { host, stores, s } = await browsingPics();
    host.answer("open_in_file_manager", () => null);
    await stores.items.openInFileManager("/r/docs");
    expect(host.call).toHaveBeenCalledWith("open_in_file_manager", { path: "/r/docs" });
    expect(stores.items.state.notice).toBe("Opened in the file manager");
    vi.advanceTimersByTime(NOTICE_MS);
    expect(stores.items.state.notice).toBeNull();
    host.answer("open_in_file_manager", () => {
      throw "Not in the current scan: /etc";
    });
    await stores.items.openInFileManager("/etc");
    expect(s.error).toBe("Not in the current scan: /etc");
  });

  it("copies the path through the menu and says so", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    const { stores } = await browsingPics(false);
    row("note").dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    await settle();
    [...document.querySelectorAll<HTMLElement>('[role="menuitem"]')].find((b) => b.textContent === "Copy path")!.click();
    await settle();
    expect(writeText).toHaveBeenCalledWith("/r/docs/note");
    expect(stores.items.state.notice).toBe("Path copied");
    expect(document.querySelector('[role="status"]')?.textContent).toBe("Path copied");
    vi.unstubAllGlobals();
  });
});

describe("copyText", () => {
  it("falls back to the copy command when the clipboard refuses", async () => {
    vi.stubGlobal("navigator", { clipboard: { writeText: () => Promise.reject(new Error("denied")) } });
    const exec = vi.fn(() => true);
    document.execCommand = exec;
    expect(await copyText("/a b")).toBe(true);
    expect(exec).toHaveBeenCalledWith("copy");
    expect(document.querySelector("textarea")).toBeNull();
    exec.mockReturnValue(false);
    expect(await copyText("/a b")).toBe(false);
    vi.unstubAllGlobals();
  });
});
