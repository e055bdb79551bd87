// How received bytes are read for display, as the host reads them: UTF-8
// when the bytes are valid UTF-8, else Windows-1252, with line breaks and
// other control characters shown as spaces, so one message is one line.
const utf8 = new TextDecoder('utf-8', {fatal: true, ignoreBOM: true});
const windows1252 = new TextDecoder('windows-1252');

export function decodeText(bytes) {
  try {
    return utf8.decode(bytes);
  } catch {
    return windows1252.decode(bytes);
  }
}

// C0, DEL, C1 and the Unicode line and paragraph separators.
const CONTROL = /[\u0000-\u001f\u007f-\u009f\u2028\u2029]/g;

export function toDisplayText(bytes) {
  return decodeText(bytes).replace(CONTROL, ' ');
}

// Names compare apart from case character by character, as the host
// compares them; a character whose lower case is longer stays as it is.
export function foldCase(name) {
  let folded = '';
  for (const character of name) {
    const lower = character.toLowerCase();
    folded += [...lower].length === 1 ? lower : character;
  }
  return folded;
}

export function equalIgnoringCase(a, b) {
  return foldCase(a) === foldCase(b);
}

// The user list's order: alphabetical apart from case, then by the exact
// spelling, so the order never depends on arrival.
export function compareNames(a, b) {
  const foldedA = foldCase(a);
  const foldedB = foldCase(b);
  if (foldedA !== foldedB) return foldedA < foldedB ? -1 : 1;
  return a < b ? -1 : a > b ? 1 : 0;
}

const WORD_CHARACTER = /[\p{L}\p{N}\p{M}_]/u;

// Whether a text names someone: their name apart from case, not inside a
// longer word ("bob" in "hi bob!" but not in "bobcat").
export function namesPerson(text, name) {
  if (name === '') return false;
  const folded = foldCase(text);
  const key = foldCase(name);
  for (let at = folded.indexOf(key); at >= 0;
       at = folded.indexOf(key, at + 1)) {
    const before = at > 0 ? folded[at - 1] : '';
    const after = folded[at + key.length] ?? '';
    if (!WORD_CHARACTER.test(before) && !WORD_CHARACTER.test(after)) {
      return true;
    }
  }
  return false;
}
