import { createMemo, For, Show } from "solid-js";
import type { CleanupCandidate, CleanupFailure } from "../api/types";
import { formatSize, plural } from "../lib/format";
import type { PageStores } from "../stores";
import "./cleanup.css";

// The floating clean-up panel: preview (tick candidates) → confirm (the ticked ones, one last
// look) → complete (what the host reports it moved, and what it could not). Everything it shows
// comes from the clean-up store; the panel holds no state of its own, so closing and reopening
// shows the stage it was left in.
//
// The count is the number of ticked paths, including ticks whose path is no longer among the
// candidates (after a fresh detection, say): those are still sent to the host, so the question
// must count them. The lists and the size total only cover rows the panel can show, as it knows
// no size for the others.
export function CleanupPanel(props: { stores: PageStores }) {
  const cleanup = props.stores.cleanup;
  const s = cleanup.state;

  const ticked = createMemo(() => new Set(s.selectedForCleanup));
  const isTicked = (c: CleanupCandidate) => ticked().has(c.path);
  const tickedRows = createMemo(() => s.candidates.filter(isTicked));
  // One path may be offered by two rules (a temporary file that is also a copy of another); it
  // is moved, and so frees its size, once.
  const tickedTotal = createMemo(() => {
    const seen = new Set<string>();
    let total = 0;
    for (const c of tickedRows()) {
      if (seen.has(c.path)) continue;
      seen.add(c.path);
      total += c.size;
    }
    return total;
  });
  const count = () => s.selectedForCleanup.length;

  function done(): void {
    cleanup.resetCleanup();
    void cleanup.detectCandidates(props.stores.scan.state.scanPath);
  }

  return (
    <div class="cleanup-panel" role="dialog" aria-label="Cleanup Candidates">
      <div class="cleanup-header">
        <h3>Cleanup Candidates</h3>
        <button class="cleanup-close" aria-label="Close clean-up panel" onClick={() => cleanup.setShowCleanup(false)}>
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
        <div class="cleanup-list">
          <For each={s.candidates}>
            {(c) => (
              <div class="cleanup-item pickable" style={{ opacity: isTicked(c) ? "1" : "0.6" }}>
                <input
                  type="checkbox"
                  aria-label={`Clean up ${c.path}`}
                  checked={isTicked(c)}
                  onChange={() => cleanup.toggleCandidate(c.path)}
                />
                <span class="category">{`[${c.category}]`}</span>
                <CandidateCells candidate={c} />
              </div>
            )}
          </For>
        </div>
        <div class="cleanup-summary">{`Selected: ${formatSize(tickedTotal())}`}</div>
      </Show>

      <Show when={s.mode === "confirm"}>
        <div class="cleanup-mode-bar warning">
          {`⚠ Confirm Deletion - This will move ${plural(count(), "item")} to Recycle Bin`}
        </div>
        <div class="cleanup-list">
          <For each={tickedRows()}>
            {(c) => (
              <div class="cleanup-item">
                <span class="category">{`[${c.category}]`}</span>
                <CandidateCells candidate={c} />
              </div>
            )}
          </For>
        </div>
        <div class="cleanup-actions">
          <button onClick={() => cleanup.setCleanupMode("preview")}>Back</button>
          <button class="danger" onClick={() => void cleanup.runCleanup()}>
            {`Move to Recycle Bin (${formatSize(tickedTotal())})`}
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

// The path, size and description cells of a row, after its category cell.
function CandidateCells(props: { candidate: CleanupCandidate }) {
  return (
    <>
      <span class="path" title={props.candidate.path}>
        {props.candidate.path}
      </span>
      <span class="size">{formatSize(props.candidate.size)}</span>
      <span class="description">{props.candidate.description}</span>
    </>
  );
}

// The paths the host left in place, each with its reason, so a partial clean-up never reads as
// a full one.
function Failures(props: { failed: readonly CleanupFailure[] }) {
  const heading = () => {
    const n = props.failed.length;
    return `${String(n)} ${n === 1 ? "item" : "items"} could not be moved to the trash:`;
  };
  return (
    <div class="cleanup-failed">
      <p class="cleanup-failed-heading">{heading()}</p>
      <ul class="cleanup-failures">
        <For each={props.failed}>
          {(f) => (
            <li>
              <span class="path" title={f.path}>
                {f.path}
              </span>
              <span class="reason">{f.error}</span>
            </li>
          )}
        </For>
      </ul>
    </div>
  );
}
