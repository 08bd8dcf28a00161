import js from "@eslint/js";
import solid from "eslint-plugin-solid/configs/typescript";
import globals from "globals";
import tseslint from "typescript-eslint";

// The page's lint: ESLint's and typescript-eslint's recommended rules with type information from
// tsconfig.json, and Solid's rules (reactivity, JSX). `npm run lint` allows no warning at all.
//
// Two TypeScripts are installed side by side: `tsc` is TypeScript 7 (the package aliased as
// @typescript/native), which checks and builds the page; the `typescript` package is the
// TypeScript 6 compiler interface (@typescript/typescript6), the one typescript-eslint can load,
// as TypeScript 7 has none for it yet. Both judge types alike.
export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  ...tseslint.configs.recommendedTypeChecked,
  {
    languageOptions: {
      parserOptions: {
        projectService: true,
        tsconfigRootDir: import.meta.dirname,
      },
    },
    linterOptions: { reportUnusedDisableDirectives: "error" },
    rules: {
      // Commands reject with the host's error text itself, a string, so the page shows it as it
      // came; tests' fake hosts do the same.
      "@typescript-eslint/only-throw-error": "off",
      "@typescript-eslint/prefer-promise-reject-errors": "off",
    },
  },
  { files: ["**/*.js"], ...tseslint.configs.disableTypeChecked },
  {
    files: ["src/**/*.{ts,tsx}"],
    ...solid,
    languageOptions: { ...solid.languageOptions, globals: globals.browser },
  },
  {
    files: ["e2e/**/*.ts", "*.config.ts", "eslint.config.js"],
    languageOptions: { globals: globals.node },
  },
);
