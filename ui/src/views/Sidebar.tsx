import type { PageStores } from "../stores";

// Placeholder until the view is built; renders nothing.
export function Sidebar(_props: { stores: PageStores }) {
  return null;
}
