import { describe, expect, it } from "vitest";
import { colorForType, formatCount, formatPercent, formatSize, plural } from "./format";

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

describe("formatPercent", () => {
  it.each([
    [0, 0, "0.0%"],
    // A whole of 0 is taken as 1.
    [5, 0, "500.0%"],
    [1, 3, "33.3%"],
    [2, 3, "66.7%"],
    [1, 1, "100.0%"],
    // Exactly half a tenth rounds up, also where the float quotient lands just below it:
    // 0.145 * 100 is 14.499999999999998 in doubles.
    [145, 1000, "14.5%"],
    [1, 1000, "0.1%"],
    [1, 2000, "<0.1%"],
    [999, 1_000_000, "<0.1%"],
    [1, 2 ** 53, "<0.1%"],
    [12_345, 200_000, "6.2%"],
    // Parts of several terabytes stay exact.
    [2 ** 52 + 1, 2 ** 53, "50.0%"],
    [3 * 2 ** 50, 2 ** 52, "75.0%"],
  ])("%d of %d is %s", (part, whole, text) => {
    expect(formatPercent(part, whole)).toBe(text);
  });
});

describe("counts and words", () => {
  it.each([
    [0, "0 items"],
    [1, "1 item"],
    [2, "2 items"],
    [165_819, "165,819 items"],
  ])("%d reads %s", (n, text) => {
    expect(plural(n, "item")).toBe(text);
  });
  it("groups digits by the page's locale", () => {
    expect(formatCount(1_234_567)).toBe(new Intl.NumberFormat().format(1_234_567));
    expect(plural(1, "entry", "entries")).toBe("1 entry");
    expect(plural(3, "entry", "entries")).toBe("3 entries");
  });
});
