import { describe, expect, it, vi } from "vitest";
import type { NodeInfo } from "../api/types";
import { node } from "../test/fakeHost";
import { DEFAULT_SORT, nameMatcher, prepareNameOrder, reportRows, sortRows, type ReportSort } from "./reportTable";

const dir = (name: string, size: number, extra: Partial<NodeInfo> = {}) =>
  node(`/p/${name}`, { size, child_count: 1, item_count: 3, ...extra });
const file = (name: string, size: number, extra: Partial<NodeInfo> = {}) =>
  node(`/p/${name}`, { size, node_type: "File", child_count: 0, item_count: 1, ...extra });

// Host order: largest first.
const CHILDREN = [
  file("huge.iso", 900, { last_modified: 300 }),
  dir("tie1", 50, { item_count: 9, last_modified: 100 }),
  dir("Tie2", 50, { item_count: 2 }),
  node("/p/link", { node_type: "Symlink", size: 5, child_count: 0, last_modified: 200 }),
  file("f10", 5),
  file("f2", 5),
  dir("small", 1, { item_count: 40 }),
  node("/p/j", { node_type: "Junction", size: 0, child_count: 0 }),
];
const names = (rows: readonly NodeInfo[]) => rows.map((r) => r.name);

describe("sortRows", () => {
  it.each<[string, Partial<ReportSort>, string[]]>([
    ["folders first, largest first; ties in host order", {}, ["tie1", "Tie2", "small", "huge.iso", "link", "f10", "f2", "j"]],
    ["smallest first keeps ties in host order", { direction: "asc" }, ["small", "tie1", "Tie2", "j", "link", "f10", "f2", "huge.iso"]],
    ["by size without folders first", { foldersFirst: false }, ["huge.iso", "tie1", "Tie2", "link", "f10", "f2", "small", "j"]],
    ["by share as by size", { key: "share", foldersFirst: false }, ["huge.iso", "tie1", "Tie2", "link", "f10", "f2", "small", "j"]],
    ["by name, case ignored, digits as numbers", { key: "name", direction: "asc", foldersFirst: false }, ["f2", "f10", "huge.iso", "j", "link", "small", "tie1", "Tie2"]],
    ["by name descending, folders first", { key: "name", direction: "desc" }, ["Tie2", "tie1", "small", "link", "j", "huge.iso", "f10", "f2"]],
    ["by items", { key: "items", foldersFirst: false }, ["small", "tie1", "Tie2", "huge.iso", "link", "f10", "f2", "j"]],
    ["by date, newest first, unknown dates last", { key: "modified", foldersFirst: false }, ["huge.iso", "link", "tie1", "Tie2", "f10", "f2", "small", "j"]],
  ])("%s", (_, sort, expected) => {
    expect(names(sortRows(CHILDREN, { ...DEFAULT_SORT, ...sort }))).toEqual(expected);
  });

  it("keeps names equal but for case in host order either way, again from the listing's kept order", () => {
    const list = [file("b", 9), file("README", 8), file("a", 7), file("readme", 6), file("Readme", 5)];
    for (let i = 0; i < 2; i++) {
      expect(names(sortRows(list, { key: "name", direction: "asc", foldersFirst: true }))).toEqual(["a", "b", "README", "readme", "Readme"]);
      expect(names(sortRows(list, { key: "name", direction: "desc", foldersFirst: true }))).toEqual(["README", "readme", "Readme", "b", "a"]);
    }
    // A narrower list of the same entries has its own order.
    expect(names(sortRows(list.slice(1, 4), { key: "name", direction: "asc", foldersFirst: false }))).toEqual(["a", "README", "readme"]);
  });

  // Large enough for several merge passes; every name twice, once in each case, and numbers
  // of differing widths, so ties across runs must keep the host's order.
  const many = Array.from({ length: 5000 }, (_, i) => file(`${i < 2500 ? "n" : "N"}${String((i * 7919) % 2500)}`, 5000 - i));
  const byNameThenHost = many
    .map((row, i) => ({ row, i, number: Number(row.name.slice(1)) }))
    .sort((a, b) => a.number - b.number || a.i - b.i)
    .map(({ row }) => row.name);

  it.each([
    ["made at once", 0],
    ["begun while idle, finished on the sort", 1],
    ["made wholly while idle", Infinity],
  ])("sorts a large listing by name the same with its order %s", (_, idleMoments) => {
    const list = many.slice();
    const idle: IdleRequestCallback[] = [];
    vi.stubGlobal("requestIdleCallback", (cb: IdleRequestCallback) => idle.push(cb));
    vi.stubGlobal("cancelIdleCallback", () => {});
    try {
      if (idleMoments > 0) prepareNameOrder(list);
      // Moments with no time to spare: one step of the work each.
      for (let i = 0; i < idleMoments && idle.length > 0; i++) idle.shift()!({ didTimeout: false, timeRemaining: () => 0 });
      // The work goes on in later moments until it is done, then asks for none.
      if (idleMoments === 1) expect(idle).toHaveLength(1);
      if (idleMoments === Infinity) expect(idle).toHaveLength(0);
    } finally {
      vi.unstubAllGlobals();
    }
    expect(names(sortRows(list, { key: "name", direction: "asc", foldersFirst: false }))).toEqual(byNameThenHost);
    // Descending, ties still in the host's order.
    expect(names(sortRows(list, { key: "name", direction: "desc", foldersFirst: false })).slice(0, 4)).toEqual(
      ["n2499", "N2499", "n2498", "N2498"],
    );
  });

  it("leaves the host's list as it was", () => {
    const before = names(CHILDREN);
    sortRows(CHILDREN, { key: "name", direction: "asc", foldersFirst: false });
    expect(names(CHILDREN)).toEqual(before);
  });
});

describe("reportRows", () => {
  it("counts every child, filters, then sorts", () => {
    expect(reportRows(CHILDREN, DEFAULT_SORT, "T")).toMatchObject({ folders: 3, others: 5 });
    expect(names(reportRows(CHILDREN, DEFAULT_SORT, "t").rows)).toEqual(["tie1", "Tie2"]);
    expect(reportRows([])).toEqual({ rows: [], folders: 0, others: 0 });
  });
});

describe("nameMatcher", () => {
  const NAMES = ["report.log", "Report.LOG", "a[1].txt", "b.txt", "[x", "x]y", "f1", "f9", "fa", "€uro"];
  it.each<[string, string[]]>([
    ["", NAMES],
    ["port", ["report.log", "Report.LOG"]],
    ["*.log", ["report.log", "Report.LOG"]],
    ["?.txt", ["b.txt"]],
    ["f[0-5]", ["f1"]],
    ["f[!0-5]", ["f9", "fa"]],
    ["*[", []],
    ["[x", ["[x"]],
    ["a[1", []],
    ["a[[]1*", ["a[1].txt"]],
    ["*]*", ["a[1].txt", "x]y"]],
    ["[z-a]*", []],
    ["?uro", ["€uro"]],
    ["(", []],
    ["*.{txt}", []],
  ])("%j keeps the names it should and never throws", (text, kept) => {
    const match = nameMatcher(text);
    expect(NAMES.filter((n) => (match ? match(n) : true))).toEqual(kept);
  });
});
