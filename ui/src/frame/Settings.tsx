import { createEffect, Show } from "solid-js";
import type { PageStores } from "../stores";
import {
  excludePatternsText,
  maxDepthText,
  parseExcludePatterns,
  parseMaxDepth,
} from "./settingsText";

// Keeps a field's text in step with a store value without fighting the typist: the text is
// rewritten only when it no longer means the stored value. Rewriting on every change would eat a
// half-typed number's "-" or the new empty line a person just started in the pattern list.
function follow<T>(field: HTMLInputElement | HTMLTextAreaElement, value: () => T,
  parse: (text: string) => T, show: (v: T) => string, same: (a: T, b: T) => boolean) {
  createEffect(() => {
    const v = value();
    if (!same(parse(field.value), v)) field.value = show(v);
  });
}

const sameList = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && a.every((x, i) => x === b[i]);

// The scan settings. Every field writes the store as it is edited; "Save" keeps the edits (and
// remembers them), while "Cancel", the close button, a click outside and Escape put back what the
// dialog opened with.
export function Settings(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const scan = props.stores.scan;
  const close = () => scan.cancelSettings();
  return (
    <Show when={scan.state.showSettings}>
      <div
        class="settings-overlay"
        onClick={(e) => {
          if (e.target === e.currentTarget) close();
        }}
      >
        <div
          class="settings-panel"
          role="dialog"
          aria-modal="true"
          aria-labelledby="settings-title"
          ref={(el) => queueMicrotask(() => el.querySelector<HTMLElement>("#default-path")?.focus())}
        >
          <div class="settings-header">
            <h2 id="settings-title">Settings</h2>
            <button class="settings-close" aria-label="Close settings" title="Close (Escape)" onClick={close}>
              ×
            </button>
          </div>
          <div class="settings-body">
            <div class="settings-row">
              <label for="default-path">Default scan path</label>
              <input
                id="default-path"
                type="text"
                value={scan.state.scanPath}
                onInput={(e) => scan.setScanPath(e.currentTarget.value)}
                spellcheck={false}
                autocomplete="off"
              />
            </div>
            <div class="settings-row">
              <label>
                <input
                  id="follow-symlinks"
                  type="checkbox"
                  checked={scan.state.followSymlinks}
                  onChange={(e) => scan.setFollowSymlinks(e.currentTarget.checked)}
                />
                Follow symbolic links
              </label>
            </div>
            <div class="settings-row">
              <label title="Other disks, partitions and network shares mounted below the scanned folder are shown as empty folders">
                <input
                  id="one-file-system"
                  type="checkbox"
                  checked={scan.state.oneFileSystem}
                  onChange={(e) => scan.setOneFileSystem(e.currentTarget.checked)}
                />
                Stay on this file system
              </label>
            </div>
            <div class="settings-row">
              <label for="max-depth">Max scan depth (leave empty for unlimited)</label>
              <input
                id="max-depth"
                type="number"
                min="1"
                placeholder="Unlimited"
                title="Folders deeper than this are still measured, so every size stays exact, but their contents are not listed"
                ref={(el) =>
                  follow(el, () => scan.state.maxDepth, parseMaxDepth, maxDepthText,
                    (a, b) => a === b)
                }
                onInput={(e) => scan.setMaxDepth(parseMaxDepth(e.currentTarget.value))}
              />
            </div>
            <div class="settings-row">
              <label for="exclude-patterns">Exclude patterns (one per line)</label>
              <textarea
                id="exclude-patterns"
                rows={4}
                placeholder={"*.log\nnode_modules\n.git"}
                title="Patterns in .gitignore form; matching files and folders are left out of the scan at every depth"
                ref={(el) =>
                  follow(el, () => [...scan.state.excludePatterns], parseExcludePatterns,
                    excludePatternsText, sameList)
                }
                onInput={(e) => scan.setExcludePatterns(parseExcludePatterns(e.currentTarget.value))}
              />
            </div>
          </div>
          <div class="settings-footer">
            <button onClick={close}>Cancel</button>
            <button class="primary" onClick={() => scan.saveSettings()}>
              Save
            </button>
          </div>
        </div>
      </div>
    </Show>
  );
}
