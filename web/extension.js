// The extension oxli/1 that Oxli's host and clients speak beside the room
// protocol (docs/protocol.md). Each reader takes a piece (a message without
// its end byte) whose kind part is exactly its kind, and returns null for
// anything else, so a piece it cannot read says nothing.
import {toDisplayText} from './display.js';
import {FIELD_SEPARATOR} from './wire.js';

export const EXTENSION_NAME = 'oxli/1';

const LARGEST_WIRE_NUMBER = 2n ** 64n - 1n;
const latin1 = new TextDecoder('latin1');

// Every field of a piece, its kind part first, as bytes.
function allFields(piece) {
  const fields = [];
  let start = 0;
  for (;;) {
    const end = piece.indexOf(FIELD_SEPARATOR, start);
    fields.push(piece.subarray(start, end < 0 ? piece.length : end));
    if (end < 0) return fields;
    start = end + 1;
  }
}

// The fields after the kind part when the kind part is exactly kind.
function fieldsOf(piece, kind) {
  const fields = allFields(piece);
  return latin1.decode(fields[0]) === kind ? fields.slice(1) : null;
}

// A decimal number of at most 64 bits with one spelling (no sign, blank or
// leading zero), as a BigInt; null for anything else.
export function parseWireNumber(text) {
  if (!/^(0|[1-9][0-9]*)$/.test(text)) return null;
  const value = BigInt(text);
  return value <= LARGEST_WIRE_NUMBER ? value : null;
}

function numberField(field) {
  return field === undefined ? null : parseWireNumber(latin1.decode(field));
}

// "EPOCH.SEQ" of {epoch, seq}, both BigInts, and back (null when it is not).
export function formatResumePoint({epoch, seq}) {
  return `${epoch}.${seq}`;
}

export function parseResumePoint(text) {
  const parts = String(text).split('.');
  if (parts.length !== 2) return null;
  const [epoch, seq] = parts.map(parseWireNumber);
  return epoch === null || seq === null ? null : {epoch, seq};
}

// The fields of the CON an Oxli client joins with.
export function joinFields(nickname, resume) {
  const fields = [nickname, EXTENSION_NAME];
  if (resume) fields.push(`resume=${formatResumePoint(resume)}`);
  return fields;
}

// OXL 1 EPOCH FEATURES [keep=N|all [days=D]]: {version, epoch, features:
// [names], retention}; retention is left out when the host does not say.
export function parseOffer(piece) {
  const fields = fieldsOf(piece, 'OXL');
  if (fields === null || fields.length < 3) return null;
  const version = numberField(fields[0]);
  const epoch = numberField(fields[1]);
  if (version === null || epoch === null) return null;
  return {
    version,
    epoch,
    features: latin1.decode(fields[2]).split(' '),
    retention: readRetention(fields.slice(3)) ?? undefined
  };
}

// What the room keeps, from the NAME=VALUE fields after FEATURES (the first
// of each name counting): {events: BigInt or null for any number, days:
// BigInt, 0 for however old}; null when keep is missing or a value says
// nothing.
function readRetention(fields) {
  const values = new Map();
  for (const field of fields.map(bytes => latin1.decode(bytes))) {
    const equals = field.indexOf('=');
    if (equals < 0) continue;
    const key = field.slice(0, equals);
    if (!values.has(key)) values.set(key, field.slice(equals + 1));
  }
  if (!values.has('keep')) return null;
  const keep = values.get('keep');
  const events = keep === 'all' ? null : parseWireNumber(keep);
  if (keep !== 'all' && events === null) return null;
  const days = values.has('days') ? parseWireNumber(values.get('days')) : 0n;
  return days === null ? null : {events, days};
}

// What the room keeps, in a sentence for the transcript.
export function roomKeepsText({events, days}) {
  if (events === 0n) return 'This room keeps no messages.';
  const age = days > 0n ? ` for ${days} ${days === 1n ? 'day' : 'days'}` : '';
  if (events === null) {
    return days > 0n ? `This room keeps its messages${age}.` :
                       'This room keeps all its messages.';
  }
  const last =
      events === 1n ? 'the last message' : `the last ${events} messages`;
  return `This room keeps ${last}${age}.`;
}

// SEQ SEQ MILLISECONDS: {seq, ms}, both BigInts.
export function parseSequence(piece) {
  const fields = fieldsOf(piece, 'SEQ');
  if (fields === null) return null;
  const seq = numberField(fields[0]);
  const ms = numberField(fields[1]);
  return seq === null || ms === null ? null : {seq, ms};
}

// HIS COUNT or HIS 0 lost: {count, lost}.
export function parseHistoryStart(piece) {
  const fields = fieldsOf(piece, 'HIS');
  if (fields === null) return null;
  const count = numberField(fields[0]);
  if (count === null) return null;
  const lost = fields[1] !== undefined && latin1.decode(fields[1]) === 'lost';
  // "Nothing, and the gap is lost" is the only lost answer.
  if (lost && count !== 0n) return null;
  return {count, lost};
}

export function isHistoryEnd(piece) {
  return fieldsOf(piece, 'NOW') !== null;
}

// BYE CODE TEXT: {code, text}, the text as a person reads it.
export function parseBye(piece) {
  const fields = fieldsOf(piece, 'BYE');
  if (fields === null || fields.length < 1) return null;
  return {
    code: latin1.decode(fields[0]),
    text: fields[1] === undefined ? '' : toDisplayText(fields[1]),
  };
}

// Codes after which the client waits to be asked to join again: rejoining
// could only be refused, or would undo what the host did on purpose. Any
// other code, known or not, is a lost connection.
const STAYS_AWAY = new Set([
  'kicked', 'banned', 'name-taken', 'name-reserved', 'name-invalid', 'password'
]);

export function staysAway(code) {
  return STAYS_AWAY.has(code);
}

// The codes after which the page asks for another nickname.
export function refusesName(code) {
  return code === 'name-taken' || code === 'name-reserved' ||
      code === 'name-invalid';
}

// The latest instant a Date holds.
const LATEST_DATE_MS = 8640000000000000n;

// The host's clock as a Date; undefined where a Date cannot hold it.
export function hostTime(ms) {
  return ms <= LATEST_DATE_MS ? new Date(Number(ms)) : undefined;
}
