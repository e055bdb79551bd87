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
// little longer each time until the room answers again.
export class RoomConnection {
  // handlers: connecting(), open(), pieces(list of Uint8Array),
  // closed(reason, whether it had opened), retrying(seconds).
  constructor(url, handlers) {
    this.url = url;
    this.handlers = handlers;
    this.socket = null;
    this.pauseMs = FIRST_PAUSE_MS;
  }

  connect() {
    this.handlers.connecting();
    const socket = new WebSocket(this.url);
    socket.binaryType = 'arraybuffer';
    const reassembler = new Reassembler();
    const encoder = new TextEncoder();
    let opened = false;
    let ended = false;
    const end = (reason) => {
      if (ended) return;
      ended = true;
      this.socket = null;
      this.handlers.closed(reason, opened);
      const seconds = this.pauseMs / 1000;
      this.pauseMs = Math.min(this.pauseMs * 2, LONGEST_PAUSE_MS);
      this.handlers.retrying(seconds);
      setTimeout(() => this.connect(), seconds * 1000);
    };
    socket.addEventListener('open', () => {
      opened = true;
      this.handlers.open();
    });
    socket.addEventListener('message', (event) => {
      if (ended) return;
      const bytes = typeof event.data === 'string' ?
          encoder.encode(event.data) :
          new Uint8Array(event.data);
      const {pieces, overflow} = reassembler.feed(bytes);
      // The room answered, so the next loss starts the pauses again.
      if (pieces.length > 0) this.pauseMs = FIRST_PAUSE_MS;
      this.handlers.pieces(pieces);
      if (overflow) {
        socket.close();
        end(`a message from the host was longer than ${LIMIT_MIB} MiB`);
      }
    });
    socket.addEventListener(
        'close', (event) => end(closeReason(event, opened)));
    this.socket = socket;
  }

  // Whether the message went out: nothing is sent while disconnected.
  send(kind, fields) {
    if (this.socket === null || this.socket.readyState !== WebSocket.OPEN) {
      return false;
    }
    this.socket.send(buildMessage(kind, fields));
    return true;
  }
}
