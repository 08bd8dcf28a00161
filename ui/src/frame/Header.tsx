import { Show } from "solid-js";
import type { PageStores } from "../stores";

// Title, scan controls and the settings button. The path field is the store's `scanPath`, so it
// and the settings dialog's path field always show the same text.
export function Header(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const scan = props.stores.scan;
  return (
    <header class="header">
      <h1>dorvane</h1>
      <div class="controls">
        <input
          type="text"
          placeholder="Path to scan..."
          value={scan.state.scanPath}
          onInput={(e) => scan.setScanPath(e.currentTarget.value)}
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
        <button class="icon-btn" title="Settings" onClick={() => scan.setShowSettings(true)}>
          ⚙
        </button>
      </div>
    </header>
  );
}
