import { describe, expect, it } from "vitest";
import { node } from "../test/fakeHost";
import { packColour, rasterize, unpackColour } from "./raster";
import type { TreemapRect } from "./treemap";

const rect = (x: number, y: number, w: number, h: number): TreemapRect => ({ x, y, w, h, node: node("/r/x") });

// The image as rows of letters: "." nothing, "#" seam, "a", "b", … the rectangles' colours.
function picture(width: number, height: number, ratio: number, rects: TreemapRect[]): string[] {
  const palette = ["#ff0000", "#00ff00", "#0000ff"];
  const pixels = new Uint32Array(width * height);
  rasterize(pixels, width, height, ratio, rects, rects.map((_, i) => packColour(palette[i])), packColour("#101010"));
  const letter = (p: number) => (p === 0 ? "." : unpackColour(p) === "#101010" ? "#" : "abc"[palette.indexOf(unpackColour(p))]);
  return Array.from({ length: height }, (_, y) => [...pixels.subarray(y * width, (y + 1) * width)].map(letter).join(""));
}

describe("rasterize", () => {
  it.each([
    // Neighbours share their snapped edge and show a seam of two pixels between them.
    ["two neighbours", 8, 4, 1, [rect(0, 0, 4.4, 4), rect(4.4, 0, 3.6, 4)], ["########", "#aa##bb#", "#aa##bb#", "########"]],
    // Narrowing: three pixels keep one of colour, two keep one and a seam at the end, one is all
    // colour; each at least one pixel even when thinner than that.
    ["thin ones", 7, 3, 1, [rect(0, 0, 3, 3), rect(3, 0, 2, 3), rect(5, 0, 0.2, 3)], ["######.", "#a#b#c.", "######."]],
    // A later rectangle covers an earlier one: a folder's frame, its child inside.
    ["nested", 6, 6, 1, [rect(0, 0, 6, 6), rect(2, 2, 3, 3)], ["######", "#aaaa#", "#a####", "#a#b##", "#a####", "######"]],
    // At two device pixels per unit, edges and seams scale.
    ["ratio 2", 6, 6, 2, [rect(0, 0, 3, 3)], ["######", "######", "##aa##", "##aa##", "######", "######"]],
  ] as const)("%s", (_, w, h, ratio, rects, want) => {
    expect(picture(w, h, ratio, [...rects])).toEqual(want);
  });

  it("skips what cannot be placed and stays inside the image", () => {
    const p = picture(4, 2, 1, [rect(Number.NaN, 0, 2, 2), rect(3, 1, 10, 10), rect(-5, -5, 1, 1)]);
    expect(p).toEqual(["c...", "...b"]);
  });

  it("reads back the colour it packs", () => {
    expect(["#000000", "#4fc3f7", "#ffffff"].map((c) => unpackColour(packColour(c)))).toEqual(["#000000", "#4fc3f7", "#ffffff"]);
    expect(unpackColour(packColour("rgb(1, 2, 3)"))).toBe("#000000");
  });
});
