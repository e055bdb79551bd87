import {buildMessage, MAX_UNFINISHED_MESSAGE, Reassembler} from './wire.js';

const FIRST_PAUSE_MS = 1000;
const LONGEST_PAUSE_MS = 30000;
const LIMIT_MIB = MAX_UNFINISHED_MESSAGE / (1024 * 1024);

// Why a connection ended, in words for the transcript.
function closeReason(event, opened) {
  if (event.reason) return event.reason;
  if (!opened) return 'could not connect';
  if (event.code === 1006) return 'the connection was lost';
  if (event.code === 1000 || event.code === 1001)
    return 'the host closed the connection';
  return `the connection closed (code ${event.code})`;
}

// One WebSocket to the room at a time: it speaks the room's bytes, binary in
// both directions, and after a loss connects again by itself, waiting a
// little longer each time until the room answers again, unless the host said
// it should stay away.
export class RoomConnection {
  // handlers: connecting(), open(), pieces(list of Uint8Array),
  // closed(reason, whether it had opened), retrying(seconds).
  constructor(url, handlers) {
    this.url = url;
    this.handlers = handlers;
    this.attempt = null;
    this.pauseMs = FIRST_PAUSE_MS;
  }

  connect() {
    this.handlers.connecting();
    const socket = new WebSocket(this.url);
    socket.binaryType = 'arraybuffer';
    const attempt = {socket, opened: false, ended: false};
    const reassembler = new Reassembler();
    const encoder = new TextEncoder();
    socket.addEventListener('open', () => {
      attempt.opened = true;
      this.handlers.open();
    });
    socket.addEventListener('message', (event) => {
      if (attempt.ended) return;
      const bytes = typeof event.data === 'string' ?
          encoder.encode(event.data) :
          new Uint8Array(event.data);
      const {pieces, overflow} = reassembler.feed(bytes);
      // The room answered, so the next loss starts the pauses again.
      if (pieces.length > 0) this.pauseMs = FIRST_PAUSE_MS;
      this.handlers.pieces(pieces);
      if (overflow && !attempt.ended) {
        socket.close();
        this.end(
            attempt, `a message from the host was longer than ${LIMIT_MIB} MiB`,
            true);
      }
    });
    socket.addEventListener(
        'close',
        (event) => this.end(attempt, closeReason(event, attempt.opened), true));
    this.attempt = attempt;
  }

  // The host said why it closes: that is the reason told, the connection
  // ends now, and it comes back by itself only when rejoin says so.
  leave(reason, rejoin) {
    const attempt = this.attempt;
    if (attempt === null) return;
    attempt.socket.close();
    this.end(attempt, reason, rejoin);
  }

  end(attempt, reason, rejoin) {
    if (attempt.ended) return;
    attempt.ended = true;
    this.attempt = null;
    this.handlers.closed(reason, attempt.opened);
    if (!rejoin) {
      this.pauseMs = FIRST_PAUSE_MS;
      return;
    }
    const seconds = this.pauseMs / 1000;
    this.pauseMs = Math.min(this.pauseMs * 2, LONGEST_PAUSE_MS);
    this.handlers.retrying(seconds);
    setTimeout(() => this.connect(), seconds * 1000);
  }

  // Whether the message went out: nothing is sent while disconnected.
  send(kind, fields) {
    const socket = this.attempt?.socket;
    if (!socket || socket.readyState !== WebSocket.OPEN) return false;
    socket.send(buildMessage(kind, fields));
    return true;
  }
}
