// Records the page reads from the host's answers. Only the fields the page uses are declared;
// the host may send more.

export type NodeType = "Directory" | "File" | "Symlink" | "Junction";

export interface NodeInfo {
  name: string;
  path: string;
  size: number;
  // Kept open: an unknown kind from a newer host must still draw (in the fallback colour).
  node_type: NodeType | (string & {});
  child_count: number;
  item_count: number;
  // Seconds since the Unix epoch; 0 or null when unknown.
  last_modified: number | null;
  // Opaque text naming the item itself, read when the record was answered; sent back with the
  // path to a clean-up so that the host moves only this item. Null (or absent, from an older
  // host) when the host could not tell.
  identity?: string | null;
}

export interface ScanStatus {
  is_scanning: boolean;
  has_result: boolean;
  error: string | null;
  current_path: string;
  files_scanned: number;
  bytes_scanned: number;
}

export interface CleanupCandidate {
  path: string;
  size: number;
  category: string;
  description: string;
  // Duplicates only: the path of the copy of the candidate's set that the host keeps. It names
  // the set; the kept copy itself is not among the candidates.
  duplicate_of?: string;
  // As NodeInfo's identity: the item this row was listed for.
  identity?: string | null;
}

// One path the host could not move to the trash, with its reason.
export interface CleanupFailure {
  path: string;
  error: string;
}

export interface CleanupResult {
  removed: number;
  freed: number;
  // Paths that were not moved; absent or empty when every path was.
  failed?: CleanupFailure[];
}

export type CommandName =
  | "start_scan"
  | "scan_status"
  | "get_root_info"
  | "get_node_children"
  | "cancel_scan"
  | "detect_cleanup_candidates"
  | "cleanup_selected"
  | "get_type_stats";

// What the stores need from the host: one named call, answered with the command's JSON value or
// rejected with the host's error value. `callCommand` of ./client is the real one; tests pass a
// fake so they decide when and how every call settles.
export type CommandClient = (name: CommandName, args?: Record<string, unknown>) => Promise<unknown>;

// The page shows a rejection as the plain text conversion of whatever the host rejected with;
// the transports already reject with the host's error string, which this keeps unchanged.
export function errorText(reason: unknown): string {
  return String(reason);
}
