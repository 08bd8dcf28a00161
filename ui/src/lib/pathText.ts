// Long paths in narrow columns: which parts may be cut, and which must stay whole.
//
// A path is shown as three pieces side by side: `lead`, the outer folders, which lose their end
// to an ellipsis first; `parent`, the folder holding the entry, cut only once the lead is gone;
// and `name`, the last separator and the entry's own name, which is never cut. The ellipsis
// thus falls in the middle of the path ("/home/me/pro…/drafts/report-final.pdf"), and both the
// name the user is deciding about and the folder that tells two copies apart stay readable.
// Both "/" and "\" separate (the host's paths are the platform's own). A trailing separator
// belongs to the name ("/a/b/" ends in "/b/"), separators right before a piece go with it, and
// a path with no separator before its name is all name.
export interface PathPieces {
  lead: string;
  parent: string;
  name: string;
}

export function splitPathForDisplay(path: string): PathPieces {
  const nameAt = lastPieceStart(path, path.length);
  const parentAt = lastPieceStart(path, nameAt);
  return { lead: path.slice(0, parentAt), parent: path.slice(parentAt, nameAt), name: path.slice(nameAt) };
}

// Where the last piece of path[0, end) begins: at the run of separators before its last
// component (trailing separators included in the piece), or 0 when nothing precedes it.
function lastPieceStart(path: string, end: number): number {
  let i = end;
  while (i > 0 && isSeparator(path[i - 1])) i--;
  while (i > 0 && !isSeparator(path[i - 1])) i--;
  while (i > 0 && isSeparator(path[i - 1])) i--;
  return i;
}

function isSeparator(c: string): boolean {
  return c === "/" || c === "\\";
}
