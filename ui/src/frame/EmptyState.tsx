import { Match, Switch } from "solid-js";
import type { PageStores } from "../stores";

// What the main area says while there is nothing to show. Once progress arrives the area stays
// empty: the progress strip speaks.
export function EmptyState(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const s = props.stores.scan.state;
  return (
    <Switch>
      <Match when={!s.root && !s.isScanning}>
        <div class="empty-state">
          <h2>No scan data</h2>
          <p>Enter a path and click Start Scan.</p>
        </div>
      </Match>
      <Match when={!s.root && s.isScanning && !s.progress}>
        <div class="empty-state">
          <div class="loading-indicator" />
          <p>Starting scan...</p>
        </div>
      </Match>
    </Switch>
  );
}
