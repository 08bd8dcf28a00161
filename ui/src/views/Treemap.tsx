import { createMemo, createRenderEffect } from "solid-js";
import { DRAWING_HEIGHT, DRAWING_VIEWBOX, DRAWING_WIDTH } from "../lib/drawing";
import { colorForType } from "../lib/format";
import { layoutTreemap, type TreemapRect } from "../lib/treemap";
import type { PageStores } from "../stores";
import "./charts.css";

// One rectangle as markup. Every value is a number or a colour from the fixed palette, so the
// text needs no escaping; names and paths never reach it.
function rectMarkup(r: TreemapRect): string {
  // Less one unit so neighbours show a seam; at least one so the tiniest share still shows.
  const w = String(Math.max(1, r.w - 1));
  const h = String(Math.max(1, r.h - 1));
  return (
    `<rect x="${String(r.x)}" y="${String(r.y)}" width="${w}" height="${h}" ` +
    `fill="${colorForType(r.node.node_type)}" stroke="#1a1a2e" stroke-width="1" opacity="0.8" ` +
    `cursor="pointer"/>`
  );
}

// The current node's children as rectangles whose areas follow their sizes, one level deep.
// A click on any rectangle chooses that child, whatever its kind.
//
// A folder can hold tens of thousands of children, so the rectangles are plain elements built
// in one pass whenever the layout changes, not one reactive component each; one click handler
// on the drawing finds the child behind the rectangle that was hit.
export function Treemap(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const scan = props.stores.scan;
  const rects = createMemo(() => layoutTreemap(scan.childrenOf(scan.currentNode()), DRAWING_WIDTH, DRAWING_HEIGHT, 0, 0));

  // The rectangles are the drawing's children in layout order, so the one hit names its child.
  const onClick = (e: MouseEvent) => {
    const i = Array.prototype.indexOf.call(svg.children, e.target);
    const hit = i >= 0 ? rects()[i] : undefined;
    if (hit) scan.selectNode(hit.node);
  };

  const svg = (
    <svg
      class="treemap"
      viewBox={DRAWING_VIEWBOX}
      preserveAspectRatio="xMidYMid meet"
      onClick={onClick}
    />
  ) as SVGSVGElement;

  // One parse of the whole drawing: for tens of thousands of rectangles the browser's parser
  // builds them several times faster than element-by-element calls from script.
  createRenderEffect(() => {
    let markup = "";
    for (const r of rects()) markup += rectMarkup(r);
    svg.innerHTML = markup;
  });

  return svg;
}
