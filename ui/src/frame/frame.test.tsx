import { describe, expect, it, vi } from "vitest";
import { App } from "../App";
import { STATUS_POLL_MS } from "../stores/scan";
import { node, settle } from "../test/fakeHost";
import { componentHarness } from "../test/mount";
import { Header } from "./Header";
import { Settings } from "./Settings";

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

  it("applies every field as it is edited; Cancel keeps the edits", () => {
    const { s } = mountBoth();
    $<HTMLInputElement>("#follow-symlinks")!.click();
    type($<HTMLInputElement>("#max-depth")!, "0");
    const patterns = $<HTMLTextAreaElement>("#exclude-patterns")!;
    type(patterns, " build \n\n*.log");
    expect([s.followSymlinks, s.maxDepth, [...s.excludePatterns]]).toEqual([true, 0, [" build ", "*.log"]]);

    $$("button").find((b) => b.textContent === "Cancel")!.click();
    expect(s.showSettings).toBe(false);
    expect([s.followSymlinks, s.maxDepth, [...s.excludePatterns]]).toEqual([true, 0, [" build ", "*.log"]]);

    // Reopened, the dialog shows what is in force.
    $<HTMLButtonElement>(".icon-btn")!.click();
    expect($<HTMLInputElement>("#follow-symlinks")!.checked).toBe(true);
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
    expect($(".progress-text")!.textContent).toBe("Scanning: /data/x | 1234 files | 1.5 KB");
    expect($(".empty-state")).toBeNull();

    await vi.advanceTimersByTimeAsync(STATUS_POLL_MS);
    host.take("scan_status").resolve({ has_result: true, error: null });
    await settle();
    host.take("get_root_info").resolve(ROOT);
    await settle();
    expect(s.isScanning).toBe(false);
    expect($(".progress")).toBeNull();
    expect(buttonTexts()).toEqual(["Start Scan", "Detect Cleanup"]);
    expect($$(".details-panel > *").map((e) => e.textContent)).toEqual([
      "data",
      "Path: /data",
      "Size: 3 MB",
      "Items: 42",
      "Type: Directory",
    ]);

    // Escape, whatever has focus, hides the details and returns to the root.
    $<HTMLInputElement>(".controls input")!.focus();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(s.selectedNode).toBe(null);
    expect($(".details-panel")).toBeNull();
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
