import { Show } from "solid-js";
import { formatCount, formatSize } from "../lib/format";
import type { PageStores } from "../stores";
import { Name } from "../lib/Name";

// An activity bar (the engine cannot know the total ahead, so it shows no fraction) and the
// last progress the status poll saw.
export function Progress(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const scan = props.stores.scan;
  return (
    <Show when={scan.state.isScanning && scan.state.progress}>
      {(p) => (
        <div class="progress">
          <div class="progress-bar">
            <div class="progress-fill" />
          </div>
          <div class="progress-text">
            Scanning: <Name text={p().path} />
            {` | ${formatCount(p().files_scanned)} files | ${formatSize(p().bytes_scanned)}`}
          </div>
        </div>
      )}
    </Show>
  );
}
