import { For, Show } from "solid-js";
import type { ChangedEntry } from "../api/types";
import { signedSize } from "../lib/format";
import type { PageStores } from "../stores";
import { MenuButton, type MenuEntry } from "./MenuButton";
import "./scanFiles.css";

export { signedSize };

export function changeLine(e: ChangedEntry): string {
  return `${e.change} ${signedSize(e.bytes_before, e.bytes_after)}`;
}

// "Export scan…", "Open scan…" and "Compare with…", in one menu: each asks for a path (typed by the user),
// then says what it did. The comparison shows as the "What grew" list.
export function ScanFiles(props: { stores: PageStores; prompt?: (question: string) => string | null }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const files = props.stores.scanFiles;
  const ask = (question: string) => {
    const text = (props.prompt ?? ((q: string) => window.prompt(q)))(question);
    return text && text.trim() !== "" ? text.trim() : null;
  };
  const held = () => props.stores.scan.state.root !== null;
  // An entry that asks for a path, then acts on it; off while another is under way or `off` holds.
  const asking = (label: string, question: string, off: () => boolean, act: (path: string) => Promise<void>): MenuEntry => ({
    label,
    get disabled() {
      return files.state.busy || off();
    },
    run: () => {
      const path = ask(question);
      if (path) void act(path);
    },
  });
  return (
    <div class="scan-files">
      <MenuButton
        text="Scan files"
        title="Export this scan to a file, open an exported one, or compare with one"
        entries={[
          asking("Export scan…", "Export the scan to the file:", () => !held(), files.exportScan),
          asking("Open scan…", "Open the exported scan in the file:", () => props.stores.scan.state.isScanning, files.openScan),
          asking("Compare with…", "Compare the scan with (an exported scan or a folder):", () => !held(), files.compareWith),
        ]}
      />
      <Show when={files.state.message}>
        <span class="scan-files-message" role="status">
          {files.state.message}
        </span>
      </Show>
      <Show when={files.state.comparison}>
        {(c) => (
          <section class="what-grew" aria-label="What grew">
            <header>
              <h2>What grew</h2>
              <span>
                since {files.state.comparedWith}: {signedSize(c().bytes_before, c().bytes_after)}
              </span>
              <button class="icon-btn" aria-label="Close" onClick={() => files.closeComparison()}>
                ×
              </button>
            </header>
            <Show when={c().entries.length > 0} fallback={<p>No change.</p>}>
              <ol>
                <For each={c().entries}>
                  {(e) => (
                    <li class={`change-${e.change}`}>
                      <span class="what-grew-change">{changeLine(e)}</span>
                      <span class="what-grew-path">
                        {e.path}
                        {e.folder && e.path !== "." ? "/" : ""}
                      </span>
                    </li>
                  )}
                </For>
              </ol>
            </Show>
          </section>
        )}
      </Show>
    </div>
  );
}
