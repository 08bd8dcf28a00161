import type { TreemapRect } from "./treemap";

const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;

// "#rrggbb" as one opaque pixel of an RGBA image seen through a Uint32Array (byte order as the
// machine's); a colour in another form is taken as black.
export function packColour(hex: string): number {
  const n = /^#[0-9a-f]{6}$/i.test(hex) ? Number.parseInt(hex.slice(1), 16) : 0;
  const r = (n >> 16) & 255;
  const g = (n >> 8) & 255;
  const b = n & 255;
  return LITTLE_ENDIAN ? ((255 << 24) | (b << 16) | (g << 8) | r) >>> 0 : ((r << 24) | (g << 16) | (b << 8) | 255) >>> 0;
}

// A pixel as "#rrggbb" (its alpha left out), the inverse of packColour.
export function unpackColour(pixel: number): string {
  const [r, g, b] = LITTLE_ENDIAN ? [pixel & 255, (pixel >>> 8) & 255, (pixel >>> 16) & 255] : [pixel >>> 24, (pixel >>> 16) & 255, (pixel >>> 8) & 255];
  return `#${[r, g, b].map((v) => v.toString(16).padStart(2, "0")).join("")}`;
}

// Seam pixels at the start and at the end of a span `size` pixels long: `edge` on each side
// while one pixel of colour is left between, then only at the end, then none, so that shrinking
// rectangles fade from framed to plain colour instead of turning into seam.
const leadingSeam = (size: number, edge: number) => (size >= 2 * edge + 1 ? edge : 0);
const trailingSeam = (size: number, edge: number) => (size >= edge + 1 ? edge : 0);

// Paints `rects` (in CSS pixels) into `pixels`, an image `width` × `height` device pixels at
// `ratio` device pixels per CSS pixel, in list order, so a later rectangle covers an earlier
// one: each in `colours[i]` framed by `seam`, one device pixel per CSS pixel wide on each side,
// so neighbours show a seam twice that. Edges are snapped to whole device pixels: neighbours
// share their edge, so nothing is painted twice or left out, and each rectangle covers at least
// one pixel, so the tiniest share still shows.
//
// The cost is the pixels covered plus a little per row, whatever the number of rectangles.
export function rasterize(
  pixels: Uint32Array,
  width: number,
  height: number,
  ratio: number,
  rects: readonly TreemapRect[],
  colours: ArrayLike<number>,
  seam: number,
): void {
  const edge = Math.max(1, Math.round(ratio));
  for (let i = 0; i < rects.length; i++) {
    const r = rects[i];
    const x0 = Math.min(width - 1, Math.max(0, Math.round(r.x * ratio)));
    const x1 = Math.max(x0 + 1, Math.min(width, Math.round((r.x + r.w) * ratio)));
    const y0 = Math.min(height - 1, Math.max(0, Math.round(r.y * ratio)));
    const y1 = Math.max(y0 + 1, Math.min(height, Math.round((r.y + r.h) * ratio)));
    if (!(x0 >= 0 && y0 >= 0)) continue; // a non-finite rectangle
    const colour = colours[i];
    const left = leadingSeam(x1 - x0, edge);
    const right = trailingSeam(x1 - x0, edge);
    const top = leadingSeam(y1 - y0, edge);
    const bottom = trailingSeam(y1 - y0, edge);
    // Plain loops: most rows of a crowded drawing are a few pixels long, where a call to the
    // typed array's fill costs many times the writes it saves.
    for (let y = y0; y < y1; y++) {
      const row = y * width;
      const start = row + x0;
      const end = row + x1;
      if (y < y0 + top || y >= y1 - bottom) {
        for (let p = start; p < end; p++) pixels[p] = seam;
        continue;
      }
      const inner = start + left;
      const outer = end - right;
      for (let p = start; p < inner; p++) pixels[p] = seam;
      for (let p = inner; p < outer; p++) pixels[p] = colour;
      for (let p = outer; p < end; p++) pixels[p] = seam;
    }
  }
}
