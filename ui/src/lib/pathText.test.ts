import { describe, expect, it } from "vitest";
import { splitPathForDisplay } from "./pathText";

describe("splitPathForDisplay", () => {
  it.each([
    ["/home/me/docs/report.pdf", ["/home/me", "/docs", "/report.pdf"]],
    ["/docs/report.pdf", ["", "/docs", "/report.pdf"]],
    ["/report.pdf", ["", "", "/report.pdf"]],
    ["/", ["", "", "/"]],
    ["", ["", "", ""]],
    ["report.pdf", ["", "", "report.pdf"]],
    ["docs/report.pdf", ["", "docs", "/report.pdf"]],
    // A folder's trailing separator stays with its name.
    ["/home/me/cache/", ["/home", "/me", "/cache/"]],
    // Doubled separators go with the piece after them, so no cut leaves one dangling.
    ["/home//me.txt", ["", "/home", "//me.txt"]],
    ["C:\\Users\\me\\AppData\\x.tmp", ["C:\\Users\\me", "\\AppData", "\\x.tmp"]],
    ["C:\\", ["", "", "C:\\"]],
    ["/d/notes copy.txt", ["", "/d", "/notes copy.txt"]],
    ["/d/.cache", ["", "/d", "/.cache"]],
  ])("%j shows %j", (path, [lead, parent, name]) => {
    const pieces = splitPathForDisplay(path);
    expect(pieces).toEqual({ lead, parent, name });
    expect(pieces.lead + pieces.parent + pieces.name).toBe(path);
  });
});
