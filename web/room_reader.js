// Turns what a host sends one connection into what the page shows, whether
// the host speaks the extension or only the room protocol, and keeps the
// point the transcript has reached across connections, so that the next one
// asks for exactly what was missed and nothing shown comes again.
import {toDisplayText} from './display.js';
import {hostTime, isHistoryEnd, joinFields, parseBye, parseHistoryStart, parseOffer, parseSequence, staysAway} from './extension.js';
import {parsePiece, splitUserList} from './wire.js';

// What a host may send before it answers, held back until it does: a plain
// host never answers, and past this many pieces, or bytes of them, it is
// taken for one.
export const MAX_HELD_BACK = 64;
export const MAX_HELD_BACK_BYTES = 1024 * 1024;
// The room's history is shown at once under its divider; the transcript
// keeps no more lines than this anyway.
export const MAX_HISTORY_LINES = 2000;

const UNANSWERED = 'unanswered';  // pieces are held back
// More came than an extension host sends before its answer: shown as a
// plain host's, but an answer still counts.
const UNSURE = 'unsure';
const PLAIN = 'plain';
const EXTENSION = 'extension';

export class RoomReader {
  // show(event) is told, in order:
  //   {kind: 'joined' | 'left', name, time, replayed}
  //   {kind: 'message', name, text, time, replayed}
  //   {kind: 'list', names}: who is present, whole
  //   {kind: 'history', lines}: the room's recent lines, each as above
  //   {kind: 'missed'}: what happened while away could not be had
  //   {kind: 'keeps', retention}: how much the room keeps (see
  //     parseOffer), once, from the first answer that says
  // time is the host's clock, undefined from a plain host; replayed lines
  // come from the room's history. keep(point) is told each new resume point
  // ({epoch, seq}, BigInts). before is the point an earlier page of this
  // tab reached, or null: this page shows the recent history instead of
  // resuming, and says whether it covers what that page had not seen.
  constructor({show, keep}, before = null) {
    this.show = show;
    this.keep = keep;
    this.before = before;
    // Across connections: the numbering and the last event shown of it.
    this.held = null;
    this.retentionTold = false;
    this.resetConnection();
  }

  // The fields of the CON for a new connection, asking to resume when the
  // transcript holds events of the room's numbering.
  startConnection(nickname) {
    this.resetConnection();
    // Holding none of a numbering is holding nothing to go on from: the
    // room's recent history is then what there is to show.
    this.resuming = this.held !== null && this.held.seq > 0n;
    return joinFields(nickname, this.resuming ? this.held : null);
  }

  resetConnection() {
    this.host = UNANSWERED;
    this.heldBack = [];
    this.heldBackBytes = 0;
    this.inHistory = false;
    this.historyLines = [];
    this.nextNumber = null;
    this.resuming = false;
  }

  // Reads one piece; returns the host's farewell {code, text, rejoin} when
  // it says why it closes.
  read(piece) {
    if (this.host === UNANSWERED || this.host === UNSURE) {
      const offer = parseOffer(piece);
      if (offer !== null) {
        this.answered(offer);
      } else if (this.host === UNSURE) {
        this.showRoomPiece(piece, null);
      } else if (parsePiece(piece)?.kind === 'LST') {
        // A plain host's join ends with the list.
        this.host = PLAIN;
        this.showHeldBack();
        this.showRoomPiece(piece, null);
      } else {
        this.heldBack.push(piece.slice());
        this.heldBackBytes += piece.length;
        if (this.heldBack.length > MAX_HELD_BACK ||
            this.heldBackBytes > MAX_HELD_BACK_BYTES) {
          this.host = UNSURE;
          this.showHeldBack();
        }
      }
      return null;
    }
    if (this.host === PLAIN) {
      this.showRoomPiece(piece, null);
      return null;
    }
    const bye = parseBye(piece);
    if (bye !== null) {
      this.endHistory();
      return {...bye, rejoin: !staysAway(bye.code)};
    }
    this.readExtension(piece);
    return null;
  }

  // The connection is gone. What a host that never answered sent is shown:
  // such a host is a plain one that closed before its list.
  connectionLost() {
    if (this.host === UNANSWERED) this.showHeldBack();
    this.endHistory();
    this.host = PLAIN;
  }

  answered(offer) {
    // What came before the answer was unnumbered; the history brings it.
    this.heldBack = [];
    this.heldBackBytes = 0;
    this.host = EXTENSION;
    if (this.held === null || this.held.epoch !== offer.epoch) {
      this.setHeld({epoch: offer.epoch, seq: 0n});
    }
    if (offer.retention !== undefined && !this.retentionTold) {
      this.retentionTold = true;
      this.show({kind: 'keeps', retention: offer.retention});
    }
    // An earlier page's events of another numbering are gone for good.
    if (this.before !== null && this.before.epoch !== offer.epoch) {
      if (this.before.seq > 0n) this.show({kind: 'missed'});
      this.before = null;
    }
  }

  showHeldBack() {
    const pieces = this.heldBack;
    this.heldBack = [];
    this.heldBackBytes = 0;
    for (const piece of pieces) this.showRoomPiece(piece, null);
  }

  readExtension(piece) {
    const number = this.nextNumber;
    this.nextNumber = null;
    const sequence = parseSequence(piece);
    if (sequence !== null) {
      this.nextNumber = sequence;
      return;
    }
    const start = parseHistoryStart(piece);
    if (start !== null) {
      this.inHistory = true;
      if (start.lost) this.show({kind: 'missed'});
      return;
    }
    if (isHistoryEnd(piece)) {
      this.endHistory();
      return;
    }
    this.showRoomPiece(piece, number);
  }

  endHistory() {
    this.inHistory = false;
    if (this.historyLines.length === 0) return;
    this.show({kind: 'history', lines: this.historyLines});
    this.historyLines = [];
  }

  // An ENT, LEA, MSG or LST; the others are ignored.
  showRoomPiece(piece, number) {
    const message = parsePiece(piece);
    if (message === null) return;
    const [first, second] = message.fields;
    if (first === undefined) return;
    let event;
    if (message.kind === 'MSG') {
      if (second === undefined) return;
      event = {
        kind: 'message',
        name: toDisplayText(first),
        text: toDisplayText(second)
      };
    } else if (message.kind === 'ENT' || message.kind === 'LEA') {
      event = {
        kind: message.kind === 'ENT' ? 'joined' : 'left',
        name: toDisplayText(first)
      };
    } else if (message.kind === 'LST') {
      this.show({kind: 'list', names: splitUserList(first).map(toDisplayText)});
      return;
    } else {
      return;
    }
    if (number !== null && this.held !== null) {
      // Shown already, from an earlier connection or earlier in this one.
      if (number.seq <= this.held.seq) return;
      this.noteGapSinceBefore(number.seq);
      this.setHeld({epoch: this.held.epoch, seq: number.seq});
    }
    event.time = number === null ? undefined : hostTime(number.ms);
    event.replayed = this.inHistory;
    if (this.inHistory && !this.resuming) {
      this.historyLines.push(event);
      if (this.historyLines.length > MAX_HISTORY_LINES) {
        this.historyLines.shift();
      }
      return;
    }
    this.show(event);
  }

  // The first event of this page tells whether the room still held all
  // that an earlier page of this tab had not seen.
  noteGapSinceBefore(seq) {
    if (this.before === null) return;
    if (seq > this.before.seq + 1n) this.show({kind: 'missed'});
    this.before = null;
  }

  setHeld(point) {
    this.held = point;
    this.keep(point);
  }
}
