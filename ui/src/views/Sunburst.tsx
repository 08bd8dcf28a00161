import { createMemo, For, Show } from "solid-js";
import type { NodeInfo } from "../api/types";
import { DRAWING_VIEWBOX } from "../lib/drawing";
import { colorForType } from "../lib/format";
import { layoutSunburst, SUNBURST_CX, SUNBURST_CY, SUNBURST_INNER } from "../lib/sunburst";
import type { PageStores } from "../stores";
import "./charts.css";

// Only a folder with something in it can be opened from the ring.
function opens(node: NodeInfo): boolean {
  return node.node_type === "Directory" && node.child_count > 0;
}

// One ring of the current node's children, in the host's order, each sweeping its share of the
// turn; a click on a non-empty folder opens it. While below the root, a disc in the middle of
// the ring goes up one level. With no ring to show (no children, or nothing to share) nothing
// is drawn, not even the disc.
//
// At most a few hundred segments are wide enough to draw, however many children there are, so
// each is an ordinary element of its own.
export function Sunburst(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const scan = props.stores.scan;
  const ring = createMemo(() => layoutSunburst(scan.childrenOf(scan.currentNode())));

  return (
    <svg
      class="sunburst"
      viewBox={DRAWING_VIEWBOX}
      preserveAspectRatio="xMidYMid meet"
    >
      <Show when={ring() !== null && scan.state.breadcrumbs.length > 1}>
        <circle
          cx={SUNBURST_CX}
          cy={SUNBURST_CY}
          r={SUNBURST_INNER}
          fill="#16213e"
          stroke="#4fc3f7"
          stroke-width="2"
          opacity="0.9"
          cursor="pointer"
          onClick={() => scan.goUp()}
        />
      </Show>
      <For each={ring() ?? []}>
        {(segment) => (
          <path
            d={segment.path}
            fill={colorForType(segment.node.node_type)}
            stroke="#1a1a2e"
            stroke-width="1"
            opacity="0.8"
            cursor="pointer"
            onClick={() => {
              if (opens(segment.node)) scan.selectNode(segment.node);
            }}
          />
        )}
      </For>
    </svg>
  );
}
