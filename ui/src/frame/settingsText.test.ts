import { describe, expect, it } from "vitest";
import { excludePatternsText, parseExcludePatterns, parseMaxDepth } from "./settingsText";

describe("max depth text", () => {
  it.each([
    ["", null],
    ["   ", null],
    ["3", 3],
    ["12abc", 12],
    ["0", 0],
    ["-2", -2],
    ["007", 7],
    ["abc", null],
  ])("%j → %j", (text, depth) => {
    expect(parseMaxDepth(text)).toBe(depth);
  });
});

describe("exclude patterns text", () => {
  it.each([
    ["", []],
    ["*.log\nnode_modules\n.git", ["*.log", "node_modules", ".git"]],
    // One pattern framed by spaces and one empty line: one pattern, spaces kept.
    ["  build  \n\n", ["  build  "]],
    ["a\r\n \t\r\nb", ["a", "b"]],
  ])("%j → %j", (text, patterns) => {
    expect(parseExcludePatterns(text)).toEqual(patterns);
  });

  it("shows the patterns one per line, which reads back as the same list", () => {
    const patterns = ["*.log", " spaced ", "dir/"];
    expect(excludePatternsText(patterns)).toBe("*.log\n spaced \ndir/");
    expect(parseExcludePatterns(excludePatternsText(patterns))).toEqual(patterns);
  });
});
