import { Show } from "solid-js";
import { Name } from "../lib/Name";
import type { PageStores } from "../stores";

// The last error, until closed or until the next scan clears it; it has no time-out.
export function ErrorBanner(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const scan = props.stores.scan;
  return (
    <Show when={scan.state.error}>
      {(text) => (
        <div class="error" role="alert">
          <Name text={text()} />
          <button class="error-close" aria-label="Dismiss message" onClick={() => scan.setError(null)}>
            ×
          </button>
        </div>
      )}
    </Show>
  );
}
