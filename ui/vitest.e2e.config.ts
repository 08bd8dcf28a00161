import { defineConfig } from "vitest/config";

// End-to-end suite: a real `dorvane --serve` (started by the global set-up) driven by Debian's
// Chromium through playwright-core. One file at a time: they share the one server.
export default defineConfig({
  test: {
    environment: "node",
    include: ["e2e/**/*.e2e.ts"],
    globalSetup: ["e2e/server.ts"],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
