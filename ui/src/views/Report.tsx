import { createMemo, For, Show } from "solid-js";
import type { NodeInfo } from "../api/types";
import { colorForType, formatPercent, formatSize } from "../lib/format";
import type { PageStores } from "../stores";
import { displayName } from "../lib/displayName";
import { Name } from "../lib/Name";

// Rows drawn at most; the rest is reached by opening folders.
export const REPORT_ROW_CAP = 200;

export interface ReportRows {
  // Folders by size, largest first, then everything else the same way; ties keep host order.
  rows: NodeInfo[];
  folders: number;
  others: number;
}

export function reportRows(children: readonly NodeInfo[]): ReportRows {
  const folders: NodeInfo[] = [];
  const others: NodeInfo[] = [];
  for (const child of children) (child.node_type === "Directory" ? folders : others).push(child);
  // Array.prototype.sort is stable, so equal sizes stay in the order the host sent.
  const bySize = (a: NodeInfo, b: NodeInfo) => b.size - a.size;
  folders.sort(bySize);
  others.sort(bySize);
  return { rows: folders.concat(others), folders: folders.length, others: others.length };
}

// One formatter for every row: the locale's default numeric date, in local time.
const dateFormat = new Intl.DateTimeFormat();

// Seconds since the epoch as a local calendar date; "—" when unknown or not a real date.
export function reportDate(seconds: number | null | undefined): string {
  if (!seconds || !Number.isFinite(seconds)) return "—";
  const date = new Date(seconds * 1000);
  return Number.isNaN(date.getTime()) ? "—" : dateFormat.format(date);
}

// The current node's children as a table, folders first, with check boxes that feed the
// report's selection and, through it, a clean-up review.
export function Report(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const { scan, cleanup, reportSelection: picked } = props.stores;
  const current = () => scan.currentNode();
  const table = createMemo(() => reportRows(scan.childrenOf(current())));
  const reference = () => current()?.size ?? 0;

  return (
    <div class="report">
      <Show when={current()}>
        {(node) => (
          <div class="report-summary">
            <span class="report-title" title={displayName(node().path)}>
              <Name text={node().name} />
            </span>
            <span class="report-meta">
              {`${formatSize(node().size)} total · ${String(table().folders)} folders · ${String(table().others)} files`}
              {scan.state.loadingChildren[node().path] ? " · loading…" : ""}
            </span>
          </div>
        )}
      </Show>
      <div class="table-header">
        <span class="report-check" />
        <span class="name">Name</span>
        <span class="size">Size</span>
        <span class="percentage">% of parent</span>
        <span class="count">Items</span>
        <span class="report-date">Modified</span>
      </div>
      <div class="table-view">
        <For each={table().rows.slice(0, REPORT_ROW_CAP)}>
          {(row) => {
            const folder = row.node_type === "Directory";
            return (
              <div
                class="tree-row report-row"
                classList={{ folder }}
                onClick={folder ? () => scan.selectNode(row) : undefined}
              >
                <span class="report-check" onClick={(e) => e.stopPropagation()}>
                  <input
                    type="checkbox"
                    checked={picked.has(row.path)}
                    onChange={(e) => picked.toggle(row, e.currentTarget.checked)}
                  />
                </span>
                <span class="name" title={displayName(row.path)} style={{ color: colorForType(row.node_type) }}>
                  {folder ? "📁 " : "📄 "}<Name text={row.name} />
                </span>
                <span class="size">{formatSize(row.size)}</span>
                <span class="percentage">{formatPercent(row.size, reference())}</span>
                <span class="count">{folder ? String(row.item_count) : "—"}</span>
                <span class="report-date">{reportDate(row.last_modified)}</span>
              </div>
            );
          }}
        </For>
        <Show when={table().rows.length > REPORT_ROW_CAP}>
          <div class="report-more">
            {`Showing first ${String(REPORT_ROW_CAP)} of ${String(table().rows.length)} items — navigate into folders for detail`}
          </div>
        </Show>
      </div>
      <Show when={picked.count() > 0}>
        <div class="report-actions">
          <span class="report-selected">
            {`${String(picked.count())} item${picked.count() > 1 ? "s" : ""} selected · ${formatSize(picked.total())}`}
          </span>
          <button onClick={() => picked.clear()}>Clear</button>
          <button class="primary" onClick={() => cleanup.reviewFromReport(picked.nodes())}>
            Review Cleanup…
          </button>
        </div>
      </Show>
    </div>
  );
}
