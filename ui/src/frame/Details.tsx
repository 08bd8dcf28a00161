import { Show } from "solid-js";
import { formatSize } from "../lib/format";
import type { PageStores } from "../stores";
import { Name } from "../lib/Name";

// The chosen node's facts. No close button: Escape clears the selection, which hides it.
export function Details(props: { stores: PageStores }) {
  return (
    <Show when={props.stores.scan.state.selectedNode}>
      {(node) => (
        <div class="details-panel">
          <h3><Name text={node().name} /></h3>
          <p>Path: <Name text={node().path} /></p>
          <p>{`Size: ${formatSize(node().size)}`}</p>
          <p>{`Items: ${String(node().item_count)}`}</p>
          <p>{`Type: ${node().node_type}`}</p>
        </div>
      )}
    </Show>
  );
}
