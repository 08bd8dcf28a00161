import { Show } from "solid-js";
import { formatCount, formatSize } from "../lib/format";
import type { PageStores } from "../stores";
import { displayName } from "../lib/displayName";
import { Name } from "../lib/Name";
import { sizeMode, sizeOf } from "../lib/sizes";
import { opens } from "../stores/scan";
import { itemAttrs } from "./ItemMenu";

// The facts of the node picked last (a file clicked in a view), else of the current node. It
// sits at the sidebar's foot, in the layout, so it never covers a view; its heading folds it.
export function Details(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const scan = props.stores.scan;
  const shown = () => scan.state.inspected ?? scan.currentNode();
  return (
    <Show when={shown()}>
      {(node) => (
        <section class="details-panel" aria-label="Details">
          <div class="details-head">
            <h3 title={displayName(node().path)}>
              <Name text={node().name || node().path} />
            </h3>
            <button
              class="details-actions"
              aria-haspopup="menu"
              {...itemAttrs(node().path, opens(node()))}
              aria-label={`Actions for ${displayName(node().name || node().path)}`}
              title="Actions"
            >
              ⋯
            </button>
            <button
              class="details-toggle"
              aria-expanded={scan.state.detailsOpen}
              aria-controls="details-lines"
              aria-label={scan.state.detailsOpen ? "Hide details" : "Show details"}
              title={scan.state.detailsOpen ? "Hide details" : "Show details"}
              onClick={() => scan.setDetailsOpen(!scan.state.detailsOpen)}
            >
              {scan.state.detailsOpen ? "▾" : "▸"}
            </button>
          </div>
          <Show when={scan.state.detailsOpen}>
            <div id="details-lines">
              <p>
                Path: <Name text={node().path} />
              </p>
              <p>{`${sizeMode() === "allocated" ? "Size on disk" : "Size"}: ${formatSize(sizeOf(node()))}`}</p>
              <p>{`Items: ${formatCount(node().item_count)}`}</p>
              <p>{`Type: ${node().node_type}`}</p>
            </div>
          </Show>
        </section>
      )}
    </Show>
  );
}
