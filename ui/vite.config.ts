import { defineConfig } from "vite";
import solid from "vite-plugin-solid";

// The host embeds whatever lands in the output folder and serves it from memory under the same
// paths; the script and style sheet names carry a content hash, and the document names them.
export default defineConfig({
  plugins: [solid()],
  build: {
    target: "es2022",
    assetsDir: "assets",
    // No inline script: the content-security policy admits scripts from our own origin only.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    sourcemap: false,
    reportCompressedSize: false,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
  },
});
