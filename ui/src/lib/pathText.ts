// Long paths in narrow columns: the part that may be cut and the part that must stay whole.
//
// A path is shown as two pieces side by side: `head`, the folders, which may lose its end to an
// ellipsis, and `tail`, the last separator and the entry's own name, which is never cut. The
// ellipsis thus falls in the middle of the path ("/home/me/proj…/report-final.pdf") and the
// name the user is deciding about stays readable. Both "/" and "\" separate (the host's paths
// are the platform's own). A trailing separator belongs to the name ("/a/b/" is "/a" + "/b/"),
// and a path with no separator before its name is all tail.
export interface PathPieces {
  head: string;
  tail: string;
}

export function splitPathForDisplay(path: string): PathPieces {
  let end = path.length;
  while (end > 0 && isSeparator(path[end - 1])) end--;
  let cut = end - 1;
  while (cut >= 0 && !isSeparator(path[cut])) cut--;
  // Separators right before the name go with it, so "a//b" never shows "a/…/b".
  while (cut > 0 && isSeparator(path[cut - 1])) cut--;
  if (cut <= 0) return { head: "", tail: path };
  return { head: path.slice(0, cut), tail: path.slice(cut) };
}

function isSeparator(c: string): boolean {
  return c === "/" || c === "\\";
}
