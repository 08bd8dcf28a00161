import { Show } from "solid-js";
import type { PageStores } from "../stores";

// The last error, until closed or until the next scan clears it; it has no time-out.
export function ErrorBanner(props: { stores: PageStores }) {
  const scan = props.stores.scan;
  return (
    <Show when={scan.state.error}>
      {(text) => (
        <div class="error" role="alert">
          {text()}
          <button class="error-close" aria-label="Dismiss message" onClick={() => scan.setError(null)}>
            ×
          </button>
        </div>
      )}
    </Show>
  );
}
