import { describe, expect, it } from "vitest";
import { splitPathForDisplay } from "./pathText";

describe("splitPathForDisplay", () => {
  it.each([
    ["/home/me/docs/report.pdf", "/home/me/docs", "/report.pdf"],
    ["/report.pdf", "", "/report.pdf"],
    ["/", "", "/"],
    ["", "", ""],
    ["report.pdf", "", "report.pdf"],
    // A folder's trailing separator stays with its name.
    ["/home/me/cache/", "/home/me", "/cache/"],
    // Doubled separators go with the name, never leave one behind in the cut part.
    ["/home//me.txt", "/home", "//me.txt"],
    ["C:\\Users\\me\\AppData\\x.tmp", "C:\\Users\\me\\AppData", "\\x.tmp"],
    ["C:\\", "", "C:\\"],
    // Names with spaces, dots and no extension are names all the same.
    ["/d/notes copy.txt", "/d", "/notes copy.txt"],
    ["/d/.cache", "/d", "/.cache"],
    ["/d/Makefile", "/d", "/Makefile"],
  ])("%j shows %j then %j", (path, head, tail) => {
    const pieces = splitPathForDisplay(path);
    expect(pieces).toEqual({ head, tail });
    expect(pieces.head + pieces.tail).toBe(path);
  });
});
