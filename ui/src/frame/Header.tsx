import { For, Show } from "solid-js";
import { SIZE_MODE_TEXT, SIZE_MODES, sizeMode } from "../lib/sizes";
import type { PageStores } from "../stores";
import type { ScanState } from "../stores/scan";
import { ScanFiles } from "./ScanFiles";

// The settings that narrow what a scan keeps, as short words for the header's badge; empty when
// a scan keeps everything.
export function activeLimits(
  s: Pick<ScanState, "excludePatterns" | "maxDepth" | "followSymlinks" | "oneFileSystem">,
): string[] {
  const out: string[] = [];
  if (s.excludePatterns.length > 0)
    out.push(`${String(s.excludePatterns.length)} exclude${s.excludePatterns.length === 1 ? "" : "s"}`);
  if (s.maxDepth !== null) out.push(`depth ${String(s.maxDepth)}`);
  if (s.followSymlinks) out.push("follows links");
  if (s.oneFileSystem) out.push("one file system");
  return out;
}

// The page's one choice of size measure, as a pair of radio buttons drawn as one segmented
// control: arrows move between them as in any radio group.
export function SizeSwitch(props: { stores: PageStores }) {
  return (
    <div
      class="size-switch"
      role="radiogroup"
      aria-labelledby="size-switch-label"
      title="On disk: the space the entries take, as disk-usage tools count it. Apparent: the length of their contents."
    >
      <span id="size-switch-label">Size:</span>
      <For each={SIZE_MODES}>
        {(mode) => (
          <label classList={{ active: sizeMode() === mode }}>
            <input
              type="radio"
              name="size-mode"
              value={mode}
              checked={sizeMode() === mode}
              onChange={() => props.stores.scan.setSizeMode(mode)}
            />
            {SIZE_MODE_TEXT[mode]}
          </label>
        )}
      </For>
    </div>
  );
}

// Title, scan controls, the size measure and the settings button. The path field is the store's `scanPath`, so it
// and the settings dialog's path field always show the same text; Enter in it starts a scan.
export function Header(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const scan = props.stores.scan;
  const limits = () => activeLimits(scan.state);
  return (
    <header class="header">
      <h1>dorvane</h1>
      <div class="controls">
        <input
          type="text"
          placeholder="Path to scan..."
          aria-label="Path to scan"
          value={scan.state.scanPath}
          onInput={(e) => scan.setScanPath(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.isComposing) void scan.startScan();
          }}
          spellcheck={false}
          autocomplete="off"
        />
        <button disabled={scan.state.isScanning} onClick={() => void scan.startScan()}>
          {scan.state.isScanning ? "Scanning..." : "Start Scan"}
        </button>
        <Show when={scan.state.isScanning}>
          <button class="danger" onClick={() => void scan.cancelScan()}>
            Cancel Scan
          </button>
        </Show>
        <button
          disabled={props.stores.cleanup.state.detecting}
          onClick={() => void props.stores.cleanup.detectCandidates(scan.state.scanPath)}
        >
          {props.stores.cleanup.state.detecting ? "Detecting..." : "Detect Cleanup"}
        </button>
      </div>
      <div class="header-actions">
        <SizeSwitch stores={props.stores} />
        <ScanFiles stores={props.stores} />
        <Show when={limits().length > 0}>
          <button
            class="limits-badge"
            title={`Scans leave things out: ${limits().join(", ")}. Click to change the settings.`}
            onClick={() => scan.openSettings()}
          >
            {limits().join(" · ")}
          </button>
        </Show>
        <button class="icon-btn" title="Settings" aria-label="Settings" onClick={() => scan.openSettings()}>
          ⚙
        </button>
      </div>
    </header>
  );
}
