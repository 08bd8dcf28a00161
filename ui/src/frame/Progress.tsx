import { Show } from "solid-js";
import { formatCount, formatSize } from "../lib/format";
import type { PageStores } from "../stores";
import { detectProgressText } from "../stores/cleanup";
import { Name } from "../lib/Name";

// An activity bar (the engine cannot know the total ahead, so it shows no fraction) and the
// last progress the status poll saw; the same for a clean-up detection, with its stage and a
// way to cancel it.
export function Progress(props: { stores: PageStores }) {
  return (
    <>
      <ScanProgress stores={props.stores} />
      <DetectProgress stores={props.stores} />
    </>
  );
}

function DetectProgress(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const cleanup = props.stores.cleanup;
  const s = cleanup.state;
  return (
    <Show when={s.detecting}>
      <div class="progress detect-progress" role="status" aria-label="Clean-up detection">
        <div class="progress-bar">
          <div class="progress-fill" />
        </div>
        <div class="progress-line">
          <div class="progress-text">{detectProgressText(s.detectProgress, s.cancellingDetect)}</div>
          <button class="danger" disabled={s.cancellingDetect} onClick={() => void cleanup.cancelDetect()}>
            Cancel Detection
          </button>
        </div>
      </div>
    </Show>
  );
}

function ScanProgress(props: { stores: PageStores }) {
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
