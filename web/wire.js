// The room's wire format: a kind of three capital letters, each field preceded
// by FIELD_SEPARATOR, then MESSAGE_END. Fields are never escaped.
export const FIELD_SEPARATOR = 0x02;
export const MESSAGE_END = 0x04;

// Far above any message a host sends: its user list of a full room stays
// well under this.
export const MAX_UNFINISHED_MESSAGE = 4 * 1024 * 1024;

const encoder = new TextEncoder();

// kind, then FIELD_SEPARATOR + field for each field, then MESSAGE_END; the
// fields are strings, sent as UTF-8.
export function buildMessage(kind, fields) {
  const parts = [encoder.encode(kind)];
  for (const field of fields) {
    parts.push(Uint8Array.of(FIELD_SEPARATOR), encoder.encode(field));
  }
  parts.push(Uint8Array.of(MESSAGE_END));
  const message = new Uint8Array(parts.reduce((size, p) => size + p.length, 0));
  let offset = 0;
  for (const part of parts) {
    message.set(part, offset);
    offset += part.length;
  }
  return message;
}

// Typed text must not end a field or a message early.
export function removeFramingCharacters(text) {
  return text.replace(/[\u0002\u0004]/g, '');
}

// The nickname to join with, or "" when nothing is left of it.
export function cleanNickname(typed) {
  return removeFramingCharacters(typed).replace(/^ +| +$/g, '');
}

// Turns the chunks of one connection into pieces (messages without their end
// byte). Only an unfinished message is kept between chunks.
export class Reassembler {
  constructor(limit = MAX_UNFINISHED_MESSAGE) {
    this.limit = limit;
    this.unfinished = [];
    this.unfinishedSize = 0;
  }

  // The pieces the chunk completes, in order. overflow means a message has
  // outgrown the limit: the pieces before it are there, the connection must
  // go, and nothing more may be fed.
  feed(chunk) {
    const pieces = [];
    let start = 0;
    for (;;) {
      const end = chunk.indexOf(MESSAGE_END, start);
      const size = (end < 0 ? chunk.length : end) - start;
      if (this.unfinishedSize + size > this.limit) {
        this.unfinished = [];
        this.unfinishedSize = 0;
        return {pieces, overflow: true};
      }
      if (end < 0) break;
      pieces.push(this.take(chunk.subarray(start, end)));
      start = end + 1;
    }
    if (start < chunk.length) {
      // A copy, since the caller's buffer may be reused.
      this.unfinished.push(chunk.slice(start));
      this.unfinishedSize += chunk.length - start;
    }
    return {pieces, overflow: false};
  }

  take(tail) {
    if (this.unfinished.length === 0) return tail;
    const piece = new Uint8Array(this.unfinishedSize + tail.length);
    let offset = 0;
    for (const part of this.unfinished) {
      piece.set(part, offset);
      offset += part.length;
    }
    piece.set(tail, offset);
    this.unfinished = [];
    this.unfinishedSize = 0;
    return piece;
  }
}

// The piece's kind (its first three bytes) and its fields after the kind,
// as bytes; null for a piece of three bytes or fewer, which carries nothing.
export function parsePiece(piece) {
  if (piece.length <= 3) return null;
  const kind = String.fromCharCode(piece[0], piece[1], piece[2]);
  const fields = [];
  let start = piece.indexOf(FIELD_SEPARATOR);
  while (start >= 0) {
    const end = piece.indexOf(FIELD_SEPARATOR, start + 1);
    fields.push(piece.subarray(start + 1, end < 0 ? piece.length : end));
    start = end;
  }
  return {kind, fields};
}

// The names of a user list, which CR LF separates.
export function splitUserList(body) {
  const names = [];
  let start = 0;
  for (let i = 0; i + 1 < body.length; ++i) {
    if (body[i] === 0x0d && body[i + 1] === 0x0a) {
      names.push(body.subarray(start, i));
      start = i + 2;
      ++i;
    }
  }
  names.push(body.subarray(start));
  return names;
}
