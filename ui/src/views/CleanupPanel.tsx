import { createMemo, For, Show } from "solid-js";
import type { CleanupFailure } from "../api/types";
import { formatSize, plural } from "../lib/format";
import { splitPathForDisplay } from "../lib/pathText";
import { TRASH_NAME } from "../lib/platform";
import type { PageStores } from "../stores";
import { detectProgressText } from "../stores/cleanup";
import type { ChosenItem } from "../stores/cleanupRows";
import { isTickable, SetRow, type DuplicateSet, type PanelRow } from "../stores/cleanupRows";
import { VirtualList } from "./VirtualList";
import "./cleanup.css";
import { displayName } from "../lib/displayName";
import { Name } from "../lib/Name";

// The floating clean-up panel: preview (tick candidates, choose which copy of each duplicate
// set stays) → confirm (every path the call will carry, with its size and their total) →
// complete (what the host reports it moved, and what it could not). Everything it shows comes
// from the clean-up store, which also guarantees that the ticks are rows shown here; the panel
// holds no state of its own, so closing and reopening shows the stage it was left in.
export function CleanupPanel(props: { stores: PageStores }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const cleanup = props.stores.cleanup;
  const s = cleanup.state;

  const model = createMemo(() => cleanup.model());
  const total = createMemo(() => cleanup.selectedTotal());
  const chosen = createMemo(() => (s.mode === "confirm" ? cleanup.chosen() : []));
  const refused = createMemo(() => cleanup.refusedSets());
  const count = () => s.selectedForCleanup.length;

  function done(): void {
    cleanup.resetCleanup();
    void cleanup.detectCandidates(props.stores.scan.state.scanPath);
  }

  return (
    <div class="cleanup-panel" role="dialog" aria-label="Cleanup Candidates" aria-busy={s.detecting || s.moving}>
      <div class="cleanup-header">
        <h3>Cleanup Candidates</h3>
        <button
          class="cleanup-close"
          title="Close"
          aria-label="Close clean-up panel"
          onClick={() => cleanup.setShowCleanup(false)}
        >
          ×
        </button>
      </div>

      <Show when={s.error}>{(text) => <div class="cleanup-mode-bar cleanup-error">{text()}</div>}</Show>

      <Show when={s.mode === "preview"}>
        <div class="cleanup-mode-bar">
          <span>Preview Mode - Select items to clean up</span>
          <button class="primary" onClick={() => cleanup.setCleanupMode("confirm")}>
            {`Review Selection (${plural(count(), "item")})`}
          </button>
        </div>
        <Refusal sets={refused()} />
        <Show when={s.detecting}>
          <div class="cleanup-status" role="status">
            {detectProgressText(s.detectProgress, s.cancellingDetect)}
          </div>
        </Show>
        <Show when={!s.detecting && model().rows.length === 0}>
          <div class="cleanup-status">No clean-up candidates.</div>
        </Show>
        <VirtualList class="cleanup-list" items={model().rows} estimate={ROW_ESTIMATE}>
          {(row) =>
            row instanceof SetRow && row.kind === "set" ? (
              <SetHeading set={row.set} />
            ) : (
              <PreviewRow stores={props.stores} row={row} />
            )
          }
        </VirtualList>
        <div class="cleanup-summary">{`Selected: ${formatSize(total())}`}</div>
      </Show>

      <Show when={s.mode === "confirm"}>
        <div class="cleanup-mode-bar warning">
          {`⚠ Confirm Deletion - This will move ${plural(chosen().length, "item")} to ${TRASH_NAME}`}
        </div>
        <Refusal sets={refused()} />
        <VirtualList class="cleanup-list" items={chosen()} estimate={ROW_ESTIMATE}>
          {(item) => (
            <div class="cleanup-item">
              <span class="category">{`[${item.category}]`}</span>
              <ItemCells item={item} />
            </div>
          )}
        </VirtualList>
        <div class="cleanup-actions">
          <button disabled={s.moving} onClick={() => cleanup.setCleanupMode("preview")}>
            Back
          </button>
          <button
            class="danger"
            disabled={s.moving || refused().length > 0}
            onClick={() => void cleanup.runCleanup()}
          >
            {s.moving
              ? `Moving to ${TRASH_NAME}…`
              : `Move to ${TRASH_NAME} (${formatSize(chosen().reduce((sum, c) => sum + c.size, 0))})`}
          </button>
        </div>
      </Show>

      <Show when={s.mode === "complete" && s.result}>
        {(result) => (
          <>
            <div class="cleanup-mode-bar success">
              {`✓ Cleanup Complete - Removed ${plural(result().removed, "item")}, freed ${formatSize(result().freed)}`}
            </div>
            <Show when={result().failed?.length ? result().failed : undefined}>
              {(failed) => <Failures failed={failed()} />}
            </Show>
            <div class="cleanup-actions">
              <button onClick={done}>Done</button>
            </div>
          </>
        )}
      </Show>
    </div>
  );
}

// A row's height before it is measured: a candidate's path line and description line. Only
// the scroll bar's first guess depends on it.
const ROW_ESTIMATE = 58;

// The name that makes a set's "Keep this copy" buttons one radio group. A number, not the set's
// path: an attribute must not carry a name's raw text-direction characters.
const keepGroups = new WeakMap<DuplicateSet, string>();
let nextKeepGroup = 0;
function keepGroup(set: DuplicateSet): string {
  let name = keepGroups.get(set);
  if (name === undefined) {
    name = `keep-${String(nextKeepGroup++)}`;
    keepGroups.set(set, name);
  }
  return name;
}

// One preview row: a candidate of its own, or one copy of a duplicate set with its choice to
// keep it. A kept copy's box is disabled: to remove it, keep another copy of the set first.
function PreviewRow(props: { stores: PageStores; row: PanelRow }) {
  // eslint-disable-next-line solid/reactivity -- the page's stores are made once, never replaced
  const cleanup = props.stores.cleanup;
  // eslint-disable-next-line solid/reactivity -- the list makes a row anew for every item it shows
  const row = props.row;
  const copy = row instanceof SetRow ? row : null;
  const kept = copy?.kept ?? false;
  const ticked = () => cleanup.isSelected(row.path);
  return (
    <div class="cleanup-item pickable" classList={{ "in-set": copy !== null, kept }} style={{ opacity: ticked() ? "1" : "0.6" }}>
      <input
        type="checkbox"
        aria-label={`Select ${displayName(row.path)}`}
        title={kept ? "This copy stays; keep another copy of the set to remove this one" : undefined}
        checked={ticked()}
        disabled={!isTickable(row)}
        onChange={(e) => {
          cleanup.toggleCandidate(row.path);
          // A refused change (a box that can no longer be ticked) shows the store's answer.
          e.currentTarget.checked = ticked();
        }}
      />
      <span class="category">{`[${row.category}]`}</span>
      <ItemCells item={row} />
      <Show when={copy}>
        {(c) => (
          <label class="keep">
            <input
              type="radio"
              name={keepGroup(c().set)}
              checked={kept}
              onChange={() => cleanup.keepCopy(c().set.id, row.path)}
            />
            Keep this copy
          </label>
        )}
      </Show>
    </div>
  );
}

function SetHeading(props: { set: DuplicateSet }) {
  return (
    <div class="cleanup-set">
      {`Duplicate set: ${String(props.set.copies.length)} copies of ${formatSize(props.set.size)}`}
    </div>
  );
}

// The path, size and description cells of a row, after its category cell. The path may lose
// the middle to an ellipsis (its outer folders first, then the folder holding it); its name is
// always shown whole.
function ItemCells(props: { item: ChosenItem | PanelRow }) {
  const pieces = () => splitPathForDisplay(props.item.path);
  return (
    <>
      <span class="path" title={displayName(props.item.path)}>
        <span class="path-lead">
          <Name text={pieces().lead} />
        </span>
        <span class="path-parent">
          <Name text={pieces().parent} />
        </span>
        <span class="path-name">
          <Name text={pieces().name} />
        </span>
      </span>
      <span class="size">{formatSize(props.item.size)}</span>
      <span class="description">
        <Name text={props.item.description} />
      </span>
    </>
  );
}

// Why the selection cannot be moved: every copy of a duplicate set is ticked.
function Refusal(props: { sets: readonly DuplicateSet[] }) {
  const text = () => {
    const [first, ...rest] = props.sets;
    const more = rest.length > 0 ? ` (and of ${String(rest.length)} more ${rest.length === 1 ? "set" : "sets"})` : "";
    return `Every copy of ${first.kept} is ticked${more}. Untick one copy so that at least one stays; nothing can be moved until then.`;
  };
  return (
    <Show when={props.sets.length > 0}>
      <div class="cleanup-mode-bar cleanup-refusal" role="alert">
        {text()}
      </div>
    </Show>
  );
}

// The paths the host left in place, each with its reason, so a partial clean-up never reads as
// a full one.
function Failures(props: { failed: readonly CleanupFailure[] }) {
  const heading = () => {
    return `${plural(props.failed.length, "item")} could not be moved to the ${TRASH_NAME}:`;
  };
  return (
    <div class="cleanup-failed">
      <p class="cleanup-failed-heading">{heading()}</p>
      <ul class="cleanup-failures">
        <For each={props.failed}>
          {(f) => (
            <li>
              <span class="path" title={displayName(f.path)}>
                <Name text={f.path} />
              </span>
              <span class="reason">
                <Name text={f.error} />
              </span>
            </li>
          )}
        </For>
      </ul>
    </div>
  );
}
