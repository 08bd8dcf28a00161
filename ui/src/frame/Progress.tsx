import { Show } from "solid-js";
import { formatCount, formatSize } from "../lib/format";
import type { PageStores } from "../stores";

// An activity bar (the engine cannot know the total ahead, so it shows no fraction) and the
// last progress the status poll saw.
export function Progress(props: { stores: PageStores }) {
  const scan = props.stores.scan;
  return (
    <Show when={scan.state.isScanning && scan.state.progress}>
      {(p) => (
        <div class="progress">
          <div class="progress-bar">
            <div class="progress-fill" />
          </div>
          <div class="progress-text">
            {`Scanning: ${p().path} | ${formatCount(p().files_scanned)} files | ${formatSize(p().bytes_scanned)}`}
          </div>
        </div>
      )}
    </Show>
  );
}
