// The clean-up panel's state and the only actions that change it. Same contract as the scan
// store: views read `state`, every change goes through an action, and one action's writes land
// in one store write.
import { createStore } from "solid-js/store";
import {
  errorText,
  type CleanupCandidate,
  type CleanupResult,
  type CommandClient,
  type NodeInfo,
} from "../api/types";

// preview → confirm → complete → preview (by resetCleanup); confirm → preview is allowed too.
export type CleanupMode = "preview" | "confirm" | "complete";

export interface CleanupState {
  candidates: CleanupCandidate[];
  showCleanup: boolean;
  mode: CleanupMode;
  // Ticked paths, in the order they were ticked.
  selectedForCleanup: string[];
  result: CleanupResult | null;
  // Text of the last failed clean-up call.
  error: string | null;
}

export function initialCleanupState(): CleanupState {
  return {
    candidates: [],
    showCleanup: false,
    mode: "preview",
    selectedForCleanup: [],
    result: null,
    error: null,
  };
}

export function createCleanupStore(call: CommandClient) {
  const [state, setState] = createStore<CleanupState>(initialCleanupState());

  // Opens the panel on fresh candidates but keeps its stage and ticks: a person who was about to
  // confirm comes back to the same question. A failure leaves the panel as it was.
  async function detectCandidates(path: string): Promise<void> {
    try {
      const candidates = ((await call("detect_cleanup_candidates", { path })) ??
        []) as CleanupCandidate[];
      setState({ candidates, showCleanup: true });
    } catch (e) {
      console.error("Detecting clean-up candidates failed:", errorText(e));
    }
  }

  function toggleCandidate(path: string): void {
    const selected = state.selectedForCleanup;
    setState({
      selectedForCleanup: selected.includes(path)
        ? selected.filter((p) => p !== path)
        : [...selected, path],
    });
  }

  async function runCleanup(): Promise<void> {
    try {
      const result = (await call("cleanup_selected", {
        paths: [...state.selectedForCleanup],
      })) as CleanupResult;
      setState({ result, mode: "complete", error: null });
    } catch (e) {
      const text = errorText(e);
      console.error("Clean-up failed:", text);
      setState({ error: text });
    }
  }

  // Puts nodes picked in the report up for review, ticked, as the panel's only rows.
  function reviewFromReport(nodes: readonly NodeInfo[]): void {
    if (nodes.length === 0) return;
    setState({
      candidates: nodes.map((n) => ({
        path: n.path,
        size: n.size,
        category: "Manual",
        description: "Selected in report",
      })),
      selectedForCleanup: nodes.map((n) => n.path),
      showCleanup: true,
      mode: "preview",
      error: null,
      result: null,
    });
  }

  function resetCleanup(): void {
    setState({ mode: "preview", selectedForCleanup: [], result: null, error: null });
  }

  return {
    state,
    detectCandidates,
    toggleCandidate,
    runCleanup,
    setCleanupMode: (mode: CleanupMode) => setState({ mode }),
    // Closing keeps every other field, so reopening shows the panel as it was left.
    setShowCleanup: (flag: boolean) => setState({ showCleanup: flag }),
    reviewFromReport,
    resetCleanup,
  };
}

export type CleanupStore = ReturnType<typeof createCleanupStore>;
