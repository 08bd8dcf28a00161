import { render } from "solid-js/web";
import { App } from "./App";
import { takeToken } from "./api/client";
import { createPageStores } from "./stores";
import "./styles.css";

// Out of the address before anything else runs; the transport finds it again when first used.
takeToken(window);

const root = document.getElementById("root");
if (root) {
  const stores = createPageStores();
  render(() => <App stores={stores} />, root);
  // A reload must not lose what the program still holds.
  void stores.scan.resume();
}
