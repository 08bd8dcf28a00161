// Names and paths come from the file system, so they may hold the invisible characters that
// steer bidirectional text: an override such as U+202E makes "\u202Egnp.exe" read "exe.png", and
// without isolation it reorders the text around it too. Every place the page shows a name or a
// path shows it through `displayName` (plain text: titles, labels) or `<Name>` (markup), which
// write each such character as a visible `\uXXXX` escape, and `<Name>` isolates the whole text.

// Embeddings and overrides (U+202A–U+202E), isolates (U+2066–U+2069), the left-to-right and
// right-to-left marks (U+200E, U+200F) and the Arabic letter mark (U+061C).
const BIDI_CONTROL = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/gu;
// The same set without the global flag, so a test keeps no state between texts.
const ANY_BIDI_CONTROL = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/u;

// Whether `text` holds a direction control: nearly no name does, and such a text is shown as it is.
export function hasDirectionControl(text: string): boolean {
  return ANY_BIDI_CONTROL.test(text);
}

// One piece of a shown text: as it is, or one direction control shown as its escape.
export interface NamePart {
  text: string;
  escaped: boolean;
}

function escapeOf(control: string): string {
  return `\\u${control.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0")}`;
}

// The text in order, direction controls cut out as escaped parts; no empty part.
export function nameParts(text: string): NamePart[] {
  const parts: NamePart[] = [];
  let from = 0;
  for (const m of text.matchAll(BIDI_CONTROL)) {
    if (m.index > from) parts.push({ text: text.slice(from, m.index), escaped: false });
    parts.push({ text: escapeOf(m[0]), escaped: true });
    from = m.index + m[0].length;
  }
  if (from < text.length) parts.push({ text: text.slice(from), escaped: false });
  return parts;
}

// The text with every direction control written as its escape.
export function displayName(text: string): string {
  return text.replace(BIDI_CONTROL, escapeOf);
}
