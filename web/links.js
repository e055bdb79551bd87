// The http and https addresses in a line's text, so they can be drawn as
// links. No other scheme ever becomes a link, and nothing else in a text
// means anything.
const CANDIDATE = /\bhttps?:\/\/[^\s<>"`]+/gi;
const TRAILING_PUNCTUATION = /[.,:;!?'*]$/;
const OPENER_OF = new Map([[')', '('], [']', '['], ['}', '{']]);

function count(text, character) {
  return text.split(character).length - 1;
}

// A sentence's own punctuation after an address is not part of it; a closing
// bracket is only when the address opened one.
function trimEnd(candidate) {
  let end = candidate;
  for (;;) {
    const last = end.at(-1);
    if (TRAILING_PUNCTUATION.test(last)) {
      end = end.slice(0, -1);
    } else if (
        OPENER_OF.has(last) &&
        count(end, last) > count(end, OPENER_OF.get(last))) {
      end = end.slice(0, -1);
    } else {
      return end;
    }
  }
}

function linkTarget(candidate) {
  let url;
  try {
    url = new URL(candidate);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  return url.hostname === '' ? null : url.href;
}

// The text as pieces in order: {text} for plain text, {text, href} for an
// address. The pieces' texts put together are the text.
export function splitLinks(text) {
  const pieces = [];
  let plainFrom = 0;
  for (const match of text.matchAll(CANDIDATE)) {
    const candidate = trimEnd(match[0]);
    const href = linkTarget(candidate);
    if (href === null) continue;
    if (match.index > plainFrom) {
      pieces.push({text: text.slice(plainFrom, match.index)});
    }
    pieces.push({text: candidate, href});
    plainFrom = match.index + candidate.length;
  }
  if (plainFrom < text.length) pieces.push({text: text.slice(plainFrom)});
  return pieces;
}
