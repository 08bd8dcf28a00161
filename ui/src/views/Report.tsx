import type { PageStores } from "../stores";

// Placeholder until the view is built; renders nothing.
export function Report(_props: { stores: PageStores }) {
  return null;
}
