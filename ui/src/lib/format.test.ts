import { describe, expect, it } from "vitest";
import { colorForType, formatSize } from "./format";

describe("formatSize", () => {
  it.each([
    [0, "0 B"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    // The unit is picked before rounding and never carried: 1023.999 KB rounds to 1024 KB.
    [1_048_575, "1024 KB"],
    [1_048_576, "1 MB"],
    [1_000_000_000, "953.67 MB"],
    // Halves round up: 1.125 KB is exact in binary, so this checks the rule, not float noise.
    [1152, "1.13 KB"],
    [1024 ** 4 * 5, "5 TB"],
    [1024 ** 5, "1 PB"],
    // 2^64 − 1 reaches the page as the double 2^64; it stays in the largest unit.
    [Number(2n ** 64n - 1n), "16384 PB"],
  ])("%d bytes read %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("colorForType", () => {
  it.each([
    ["Directory", "#4fc3f7"],
    ["File", "#81c784"],
    ["Symlink", "#ffb74d"],
    ["Junction", "#ce93d8"],
    ["Socket", "#90a4ae"],
    ["", "#90a4ae"],
    // Inherited object keys are not node types.
    ["toString", "#90a4ae"],
    [null, "#90a4ae"],
  ])("%s is drawn in %s", (type, color) => {
    expect(colorForType(type)).toBe(color);
  });
});
