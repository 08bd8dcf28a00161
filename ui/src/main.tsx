import { render } from "solid-js/web";
import { App } from "./App";
import { createPageStores } from "./stores";
import "./styles.css";

const root = document.getElementById("root");
if (root) {
  const stores = createPageStores();
  render(() => <App stores={stores} />, root);
  // A reload must not lose what the program still holds.
  void stores.scan.resume();
}
