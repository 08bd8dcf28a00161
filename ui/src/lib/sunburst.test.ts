import { describe, expect, it } from "vitest";
import { node } from "../test/fakeHost";
import { formatCoordinate, layoutSunburst, segmentPath } from "./sunburst";

const kids = (...sizes: number[]) => sizes.map((size, i) => node(`/r/c${String(i)}`, { size }));

describe("formatCoordinate", () => {
  it.each([
    [550, "550"],
    [300.00000000000006, "300.00000000000006"],
    [-12.5, "-12.5"],
    [-0, "0"],
    [0.000001, "0.000001"],
    [1e-7, "0.0000001"],
    [-2.4492935982947064e-14, "-0.000000000000024492935982947064"],
    [1.2345e-10, "0.00000000012345"],
    [1e21, "1000000000000000000000"],
    [-1.5e22, "-15000000000000000000000"],
    [123456789012345680000, "123456789012345680000"],
  ])("writes %s as %s", (n, text) => {
    expect(formatCoordinate(n)).toBe(text);
  });

  it("reads back as the same double, without an exponent, across magnitudes", () => {
    const samples = [5e-324, 2.2250738585072014e-308, Number.MAX_VALUE, Math.PI * 1e-9, -Math.E * 1e25];
    for (let e = -30; e <= 30; e++) samples.push(1.7976931348623157 * 10 ** e, -(2 / 3) * 10 ** e);
    for (const n of samples) {
      const text = formatCoordinate(n);
      expect(text).toMatch(/^-?\d+(\.\d+)?$/);
      expect(Number(text)).toBe(n);
    }
  });

  it("refuses what is not a finite number", () => {
    for (const n of [NaN, Infinity, -Infinity]) expect(() => formatCoordinate(n)).toThrow(RangeError);
  });
});

describe("layoutSunburst", () => {
  it("splits two equal children into halves, neither with the large-arc flag", () => {
    const ring = layoutSunburst(kids(1, 1))!;
    expect(ring.map((s) => [s.node.path, s.start, s.end])).toEqual([
      ["/r/c0", 0, Math.PI],
      ["/r/c1", Math.PI, 2 * Math.PI],
    ]);
    expect(ring.map((s) => s.path)).toEqual([
      "M 550 300 L 650 300 A 250 250 0 0 1 150 300.00000000000006 L 250 300 A 150 150 0 0 0 550 300",
      "M 250 300 L 150 300.00000000000006 A 250 250 0 0 1 650 299.99999999999994 " +
        "L 550 299.99999999999994 A 150 150 0 0 0 250 300",
    ]);
  });

  it("sets the large-arc flag on both arcs of a child over half the total", () => {
    const ring = layoutSunburst(kids(3, 1))!;
    expect(ring.map((s) => s.path)).toEqual([
      "M 550 300 L 650 300 A 250 250 0 1 1 399.99999999999994 50 L 400 150 A 150 150 0 1 0 550 300",
      "M 400 150 L 399.99999999999994 50 A 250 250 0 0 1 650 299.99999999999994 " +
        "L 550 299.99999999999994 A 150 150 0 0 0 400 150",
    ]);
  });

  it("draws a whole turn as two half turns, since an arc back to its own start draws nothing", () => {
    const [only] = layoutSunburst(kids(0, 7))!;
    expect(only.path).toBe(
      "M 550 300 L 650 300 A 250 250 0 0 1 150 300.00000000000006 A 250 250 0 0 1 650 299.99999999999994 " +
        "L 550 299.99999999999994 A 150 150 0 0 0 250 300 A 150 150 0 0 0 550 300",
    );
    // Just short of a whole turn too, where the ends are too close for a renderer to tell apart.
    expect(segmentPath(0, 2 * Math.PI - 1e-7).match(/ A /g)).toHaveLength(4);
    expect(segmentPath(0, 2 * Math.PI - 0.001).match(/ A /g)).toHaveLength(2);
  });

  it("keeps host order and skips thin children without giving their angle away", () => {
    // 2π/1002 ≈ 0.00627 rad: below the drawn minimum.
    const ring = layoutSunburst(kids(1, 1000, 1, 0))!;
    expect(ring).toHaveLength(1);
    const [big] = ring;
    expect(big.node.path).toBe("/r/c1");
    expect(big.start).toBe((2 * Math.PI * 1) / 1002);
    expect(big.end).toBeCloseTo(2 * Math.PI - (2 * Math.PI) / 1002, 12);
    expect(big.path).toBe(segmentPath(big.start, (2 * Math.PI * 1000) / 1002));
    expect(big.path.startsWith("M 549.9970509364323 300.9405904386872 L ")).toBe(true);
    // Over half a turn: both arcs large.
    expect(big.path).toMatch(/^M .* A 250 250 0 1 1 .* A 150 150 0 1 0 .*$/);
  });

  it("draws a sweep just over the minimum and not one at it", () => {
    // Sweeps of 0.0101 rad and 0.01 rad exactly (2π·s/total), the rest filling the turn.
    const sizes = [0.0101, 0.01, 2 * Math.PI - 0.0201];
    // The fixture's own premise: the middle sweep comes out at the minimum exactly.
    const sum = sizes[0] + sizes[1] + sizes[2];
    expect((2 * Math.PI * sizes[1]) / sum).toBe(0.01);
    const ring = layoutSunburst(kids(...sizes))!;
    expect(ring.map((s) => s.node.path)).toEqual(["/r/c0", "/r/c2"]);
  });

  it("has no ring for no children or a zero total, but a ring of no segments is still a ring", () => {
    expect(layoutSunburst([])).toBeNull();
    expect(layoutSunburst(kids(0, 0))).toBeNull();
    expect(layoutSunburst(kids(NaN, -5))).toBeNull();
    expect(layoutSunburst(kids(...new Array<number>(1000).fill(1)))).toEqual([]);
  });

  it("does not let a bad size disturb its siblings", () => {
    const ring = layoutSunburst(kids(1, NaN, 1, -3))!;
    expect(ring.map((s) => [s.node.path, s.start, s.end])).toEqual([
      ["/r/c0", 0, Math.PI],
      ["/r/c2", Math.PI, 2 * Math.PI],
    ]);
  });
});
