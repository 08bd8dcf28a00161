import { createVirtualizer } from "@tanstack/solid-virtual";
import { createEffect, createMemo, createSignal, For, Index, Match, on, onCleanup, Show, Switch } from "solid-js";
import type { NodeInfo } from "../api/types";
import { changeOf, changeText, removedChange, removedFrom, type Change } from "../lib/changes";
import { colorForType, formatCount, formatPercent, formatSize, plural } from "../lib/format";
import {
  DEFAULT_SORT,
  firstDirection,
  prepareNameOrder,
  reportRows,
  type ReportSort,
  type RowChanges,
  type SortKey,
} from "../lib/reportTable";
import type { PageStores } from "../stores";
import { displayName } from "../lib/displayName";
import { Name } from "../lib/Name";
import { opens } from "../stores/scan";
import { sizeOf } from "../lib/sizes";
import "./changes.css";

export { reportRows };

// Every row has this height, so the list can be laid out without measuring a row.
export const REPORT_ROW_HEIGHT = 30;
// Rows drawn beyond the visible ones on each side, so a fast scroll does not show a gap: a
// little more than a wheel step. Every row in the window is rewritten when a scroll moves the
// window a screen or more, so each row kept beyond that costs every such frame.
const OVERSCAN = 5;

// One formatter for every row: the locale's default numeric date, in local time.
const dateFormat = new Intl.DateTimeFormat();

// Dates already written, by their seconds: the rows a scroll passes are mostly of a few dates,
// and formatting is the costliest part of drawing a row. Emptied when it grows large.
const datesShown = new Map<number, string>();
const DATES_KEPT = 10_000;

// Seconds since the epoch as a local calendar date; "—" when unknown or not a real date.
export function reportDate(seconds: number | null | undefined): string {
  if (!seconds || !Number.isFinite(seconds)) return "—";
  let text = datesShown.get(seconds);
  if (text === undefined) {
    const date = new Date(seconds * 1000);
    text = Number.isNaN(date.getTime()) ? "—" : dateFormat.format(date);
    if (datesShown.size >= DATES_KEPT) datesShown.clear();
    datesShown.set(seconds, text);
  }
  return text;
}

// Folders the host counted but did not keep the contents of: a folder with items below it and
// no children held is one the scan's depth limit stopped listing.
export function contentsNotKept(node: NodeInfo): boolean {
  return node.node_type === "Directory" && node.child_count === 0 && node.item_count > 1;
}

// `comparing`: shown only while a comparison with an earlier scan is.
const COLUMNS: readonly { key: SortKey; text: string; cls: string; comparing?: true }[] = [
  { key: "name", text: "Name", cls: "name" },
  { key: "size", text: "Size", cls: "size" },
  { key: "share", text: "% of parent", cls: "percentage" },
  { key: "items", text: "Items", cls: "count" },
  { key: "modified", text: "Modified", cls: "report-date" },
  { key: "change", text: "Change", cls: "change", comparing: true },
];

// Rows of entries the earlier scan held and the current one does not: drawn with the folder's
// own so that what went is seen, but never opened, picked or cleaned up.
const removedRows = new WeakMap<NodeInfo, Change>();

function childPath(folder: string, name: string): string {
  if (folder.endsWith("/") || folder.endsWith("\\")) return folder + name;
  return `${folder}${folder.includes("/") || !folder.includes("\\") ? "/" : "\\"}${name}`;
}

// The current node's children as a table: every entry, drawn a screenful at a time; columns
// sort on click, a box narrows the rows by name, and check boxes feed the report's selection
// and, through it, a clean-up review. The table is one keyboard stop: arrows move the active
// row, Enter opens it, Space ticks it.
export function Report(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const { scan, cleanup, reportSelection: picked, scanFiles: files } = props.stores;
  const current = () => scan.currentNode();
  const [sort, setSort] = createSignal<ReportSort>(DEFAULT_SORT);
  const [filter, setFilter] = createSignal("");
  // While a comparison is shown: the earlier scan's records of this folder, asked for as it opens.
  const comparing = () => files.state.comparison !== null;
  const before = () => files.beforeOf(current()?.path);
  createEffect(() => {
    if (comparing()) void files.loadBefore(current()?.path);
  });
  // A sort by change ends with the comparison.
  createEffect(() => {
    if (!comparing() && sort().key === "change") setSort(DEFAULT_SORT);
  });
  const changes = createMemo((): RowChanges | undefined => {
    const earlier = before();
    const folder = current();
    if (!earlier || !folder) return undefined;
    const removed = removedFrom(scan.childrenOf(folder), earlier).map((old) => {
      const row: NodeInfo = {
        name: old.name,
        path: childPath(folder.path, old.name),
        size: 0,
        allocated: 0,
        node_type: old.folder ? "Directory" : "File",
        child_count: 0,
        item_count: 0,
        last_modified: null,
      };
      removedRows.set(row, removedChange(old, earlier));
      return row;
    });
    return { bytes: (n) => (removedRows.get(n) ?? changeOf(n, earlier)).bytes, removed };
  });
  const changeFor = (n: NodeInfo, earlier = before()): Change | undefined =>
    removedRows.get(n) ?? (earlier ? changeOf(n, earlier) : undefined);
  const columns = () => COLUMNS.filter((c) => !c.comparing || comparing());
  const table = createMemo(() => reportRows(scan.childrenOf(current()), sort(), filter(), changes()));
  const reference = () => sizeOf(current() ?? { size: 0 });
  const [active, setActive] = createSignal(0);
  const [focused, setFocused] = createSignal(false);

  let grid!: HTMLDivElement;
  let scroller!: HTMLDivElement;
  const virtualizer = createVirtualizer({
    get count() {
      return table().rows.length;
    },
    getScrollElement: () => scroller,
    estimateSize: () => REPORT_ROW_HEIGHT,
    overscan: OVERSCAN,
  });

  // A new folder starts at its top.
  createEffect(
    on(
      () => current()?.path,
      () => {
        setActive(0);
        scroller.scrollTop = 0;
      },
      { defer: true },
    ),
  );
  // The listing's name order is readied while the page is idle, for a first sort by name.
  createEffect(() => onCleanup(prepareNameOrder(scan.childrenOf(current()))));
  // The active row never points past the rows a filter left.
  createEffect(() => {
    const n = table().rows.length;
    if (active() >= n) setActive(Math.max(0, n - 1));
  });

  function moveTo(index: number) {
    const n = table().rows.length;
    if (n === 0) return;
    const i = Math.min(Math.max(index, 0), n - 1);
    setActive(i);
    virtualizer.scrollToIndex(i, { align: "auto" });
  }

  function choose(row: NodeInfo) {
    if (!removedRows.has(row)) scan.selectNode(row);
  }

  const pageRows = () => Math.max(1, Math.floor(scroller.clientHeight / REPORT_ROW_HEIGHT) - 1);

  function onKeyDown(e: KeyboardEvent) {
    // Keys typed into the filter, the sort buttons or a check box are theirs.
    if (e.target !== grid) return;
    const row = table().rows[active()] as NodeInfo | undefined;
    switch (e.key) {
      case "ArrowDown":
        moveTo(active() + 1);
        break;
      case "ArrowUp":
        moveTo(active() - 1);
        break;
      case "PageDown":
        moveTo(active() + pageRows());
        break;
      case "PageUp":
        moveTo(active() - pageRows());
        break;
      case "End":
        moveTo(table().rows.length - 1);
        break;
      case "Home":
        // Home alone returns to the root (the page's key); with Ctrl it goes to the first row.
        if (!e.ctrlKey) return;
        moveTo(0);
        break;
      case "Enter":
        if (row) choose(row);
        break;
      case " ":
        if (row && !removedRows.has(row)) picked.toggle(row, !picked.has(row.path));
        break;
      default:
        return;
    }
    e.preventDefault();
    e.stopPropagation();
  }

  function sortBy(key: SortKey) {
    const now = sort();
    const direction =
      now.key === key ? (now.direction === "asc" ? "desc" : "asc") : firstDirection(key);
    setSort({ ...now, key, direction });
  }

  const ariaSort = (key: SortKey) => {
    const s = sort();
    if (s.key !== key) return "none";
    return s.direction === "asc" ? "ascending" : "descending";
  };

  const rowId = (index: number) => `report-row-${String(index)}`;
  // Named only while that row is drawn: an id that points nowhere would mislead a reader.
  const activeDescendant = () =>
    focused() && virtualizer.getVirtualItems().some((v) => v.index === active())
      ? rowId(active())
      : undefined;

  return (
    <div class="report">
      <Show when={current()}>
        {(node) => (
          <div class="report-summary">
            <span class="report-title" title={displayName(node().path)}>
              <Name text={node().name || node().path} />
            </span>
            <span class="report-meta">
              {`${formatSize(sizeOf(node()))} total · ${plural(table().folders, "folder")} · ${plural(table().others, "file")}`}
              {filter() !== "" ? ` · ${plural(table().rows.length, "match", "matches")}` : ""}
              {scan.state.loadingChildren[node().path] ? " · loading…" : ""}
            </span>
            <div class="report-tools">
              <label class="report-folders-first">
                <input
                  type="checkbox"
                  checked={sort().foldersFirst}
                  onChange={(e) => setSort({ ...sort(), foldersFirst: e.currentTarget.checked })}
                />
                Folders first
              </label>
              <input
                class="report-filter"
                type="search"
                placeholder="Filter by name"
                aria-label="Filter by name (text, or a pattern with * ? [ ])"
                title="Text anywhere in the name, or a pattern over the whole name: * any run, ? one character, [abc] one of a set"
                value={filter()}
                onInput={(e) => setFilter(e.currentTarget.value)}
                spellcheck={false}
                autocomplete="off"
              />
            </div>
          </div>
        )}
      </Show>
      <div
        ref={grid}
        class="report-grid"
        role="grid"
        tabindex="0"
        aria-label={`Contents of ${displayName(current()?.name || current()?.path || "the scan")}`}
        aria-rowcount={table().rows.length + 1}
        aria-activedescendant={activeDescendant()}
        onKeyDown={onKeyDown}
        onFocus={(e) => {
          if (e.target === grid) setFocused(true);
        }}
        onBlur={(e) => {
          if (e.target === grid) setFocused(false);
        }}
      >
        <div class="table-header" role="row" aria-rowindex={1}>
          <span class="report-check" role="columnheader">
            <span class="visually-hidden">Selected</span>
          </span>
          <For each={columns()}>
            {(col) => (
              <span class={col.cls} role="columnheader" aria-sort={ariaSort(col.key)}>
                <button class="sort-button" tabindex="-1" onClick={() => sortBy(col.key)}>
                  {col.text}
                  <span class="sort-mark" aria-hidden="true">
                    {sort().key === col.key ? (sort().direction === "asc" ? " ▲" : " ▼") : ""}
                  </span>
                </button>
              </span>
            )}
          </For>
        </div>
        <div class="table-view" ref={scroller} role="rowgroup">
          <Switch>
            <Match when={current() && contentsNotKept(current()!)}>
              <p class="report-note">
                Contents counted but not kept: this folder lies below the scan's depth limit.
              </p>
            </Match>
            <Match
              when={
                current() &&
                !scan.state.resultHeld &&
                current()!.child_count > 0 &&
                scan.state.childrenByPath[current()!.path] === undefined
              }
            >
              <p class="report-note">
                This folder was not opened before the new scan started; it can be opened once a
                scan finishes.
              </p>
            </Match>
            <Match when={filter() !== "" && table().rows.length === 0}>
              <p class="report-note">No names match the filter.</p>
            </Match>
          </Switch>
          <div class="report-rows" style={{ height: `${String(virtualizer.getTotalSize())}px` }}>
            {/* Rows are kept by their place in the window, not by entry: a scroll rewrites the
                texts of the rows it moves past instead of building and dropping elements. */}
            <Index each={virtualizer.getVirtualItems()}>
              {(item) => {
                const row = () => table().rows[item().index] as NodeInfo | undefined;
                return (
                  <Show when={row()}>
                    {(r) => (
                      <ReportRow
                        id={rowId(item().index)}
                        index={item().index}
                        start={item().start}
                        node={r()}
                        reference={reference()}
                        active={active() === item().index}
                        inspected={scan.state.inspected?.path === r().path}
                        ticked={picked.has(r().path)}
                        comparing={comparing()}
                        change={changeFor(r())}
                        removed={removedRows.has(r())}
                        onTick={(on) => picked.toggle(r(), on)}
                        onChoose={() => {
                          setActive(item().index);
                          choose(r());
                        }}
                      />
                    )}
                  </Show>
                );
              }}
            </Index>
          </div>
        </div>
      </div>
      <Show when={picked.count() > 0}>
        <div class="report-actions">
          <span class="report-selected">
            {`${plural(picked.count(), "item")} selected · ${formatSize(picked.total())}`}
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

function ReportRow(props: {
  id: string;
  index: number;
  start: number;
  node: NodeInfo;
  reference: number;
  active: boolean;
  inspected: boolean;
  ticked: boolean;
  comparing: boolean;
  // Undefined while the earlier records are on their way.
  change: Change | undefined;
  removed: boolean;
  onTick: (on: boolean) => void;
  onChoose: () => void;
}) {
  const folder = () => opens(props.node);
  const changeTitle = (c: Change) =>
    `${c.kind === "same" ? "unchanged" : c.kind}: ${formatSize(c.before)} then, ${formatSize(c.after)} now`;
  return (
    <div
      id={props.id}
      class="tree-row report-row"
      classList={{ folder: folder(), active: props.active, inspected: props.inspected, removed: props.removed }}
      role="row"
      // The entry for the item menu (ITEM_PATH_ATTR, ITEM_FOLDER_ATTR), written out rather than
      // spread: a spread sends every attribute of the row through one slower update.
      data-item-path={props.node.path}
      data-item-folder={folder() ? "true" : "false"}
      aria-rowindex={props.index + 2}
      aria-selected={props.inspected}
      style={{ transform: `translateY(${String(props.start)}px)`, height: `${String(REPORT_ROW_HEIGHT)}px` }}
      onClick={() => props.onChoose()}
    >
      <span class="report-check" role="gridcell" onClick={(e) => e.stopPropagation()}>
        <input
          type="checkbox"
          tabindex="-1"
          aria-label={`Select ${displayName(props.node.name)}`}
          checked={props.ticked}
          disabled={props.removed}
          onChange={(e) => props.onTick(e.currentTarget.checked)}
        />
      </span>
      <span
        class="name"
        role="gridcell"
        title={displayName(props.node.path)}
        style={{ color: colorForType(props.node.node_type) }}
      >
        {folder() ? "📁 " : "📄 "}
        <Name text={props.node.name} />
      </span>
      <span class="size" role="gridcell">
        {formatSize(sizeOf(props.node))}
      </span>
      <span class="percentage" role="gridcell">
        {formatPercent(sizeOf(props.node), props.reference)}
      </span>
      <span class="count" role="gridcell">
        {folder() ? formatCount(props.node.item_count) : "—"}
      </span>
      <span class="report-date" role="gridcell">
        {reportDate(props.node.last_modified)}
      </span>
      <Show when={props.comparing}>
        <span
          class={`change change-${props.change?.kind ?? "unknown"}`}
          role="gridcell"
          title={props.change ? changeTitle(props.change) : undefined}
        >
          {props.change ? changeText(props.change, folder()) : "…"}
        </span>
      </Show>
    </div>
  );
}
