import {timeElement} from './clock.js';
import {splitLinks} from './links.js';

// The room's transcript. Every name and text goes in as text in a
// bidirectional run of its own (<bdi>), never as markup: no peer can draw
// markup, reverse a line that is not theirs, or make a link other than an
// http(s) address.
export const MAX_TRANSCRIPT_LINES = 2000;
// Longer texts show cut, with the whole text a button away: a few huge lines
// must not take the page's memory for their layout.
export const LONGEST_SHOWN_TEXT = 3000;
// Lines of one sender closer together than this share one name.
const GROUP_GAP_MS = 5 * 60 * 1000;
// How near the bottom counts as at the bottom, for rounding of scaled pixels.
const BOTTOM_SLACK_PX = 8;

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

function withLinks(target, text) {
  target.replaceChildren(...splitLinks(text).map((piece) => {
    if (piece.href === undefined) return document.createTextNode(piece.text);
    const link = element('a', '', piece.text);
    link.href = piece.href;
    link.target = '_blank';
    link.rel = 'noopener noreferrer';
    return link;
  }));
}

// The start of a long text, never cutting a character in two.
function shownStart(text) {
  let end = LONGEST_SHOWN_TEXT;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) --end;
  return text.slice(0, end);
}

export class Transcript {
  // isOwnName(name): whether a name is the page's own nickname.
  // namesMe(text): whether a line's text names the page's user.
  // onLine(): told of every line added.
  // onUnseen(count): told how many lines came since the reader scrolled
  // back, 0 once they are at the newest again.
  constructor(element, {isOwnName, namesMe, onLine, onUnseen}) {
    this.element = element;
    this.isOwnName = isOwnName;
    this.namesMe = namesMe;
    this.onLine = onLine;
    this.onUnseen = onUnseen;
    this.unseen = 0;
    // Lines added since the view was last at the bottom: unseen once the
    // reader is reading back, even if they came in the frame that they left.
    this.linesBelow = 0;
    this.scrollPending = false;
    this.lastTop = 0;
    this.follow(true);
    // Only the reader moves the view up: a line's coming changes no
    // position, and while following the browser keeps none on its own.
    element.addEventListener('scroll', () => {
      if (this.atBottom()) {
        this.follow(true);
        this.linesBelow = 0;
        this.setUnseen(0);
      } else if (element.scrollTop < this.lastTop) {
        this.follow(false);
        this.setUnseen(this.linesBelow);
      }
      this.lastTop = element.scrollTop;
    });
    // A keyboard that opens or a turned phone keeps the newest line in view.
    new ResizeObserver(() => {
      if (this.following) this.scrollToBottom();
    }).observe(element);
  }

  // While following, the view is put at the bottom after each change, so
  // the browser's own anchoring of the view (which moves it when the oldest
  // line goes) is off; when reading back it keeps the lines read in place.
  follow(following) {
    this.following = following;
    this.element.classList.toggle('following', following);
  }

  scrollToBottom() {
    const log = this.element;
    log.scrollTop = log.scrollHeight;
    this.lastTop = log.scrollTop;
    this.linesBelow = 0;
  }

  atBottom() {
    const log = this.element;
    return log.scrollHeight - log.scrollTop - log.clientHeight <
        BOTTOM_SLACK_PX;
  }

  joined(name, time = new Date()) {
    this.append(this.event('joined', name, 'has joined the room.', time));
  }

  left(name, time = new Date()) {
    this.append(this.event('left', name, 'has left the room.', time));
  }

  message(name, text, time = new Date()) {
    this.append(this.chatLine(name, text, time));
  }

  // The page's own news: connecting, losing the room.
  notice(text, time = new Date()) {
    this.append(this.line('notice', time, [element('bdi', 'notice', text)]));
  }

  // Lines the room kept from before this page came, each
  // {kind: 'message' | 'joined' | 'left', name, text, time}, under a divider
  // that tells them from the lines that follow.
  history(lines) {
    this.append(element('div', 'divider', 'Earlier messages'));
    for (const {kind, name, text, time} of lines) {
      if (kind === 'message') {
        this.message(name, text, time);
      } else if (kind === 'joined') {
        this.joined(name, time);
      } else if (kind === 'left') {
        this.left(name, time);
      }
    }
  }

  // Where lines are missing: what happened while the page was away could
  // not be had from the room.
  missed() {
    this.append(
        element('div', 'divider missed', 'Some messages were missed here'));
  }

  // Shows the newest line and follows new ones again.
  jumpToNewest() {
    this.scrollToBottom();
    this.follow(true);
    this.setUnseen(0);
  }

  setUnseen(count) {
    if (count === this.unseen) return;
    this.unseen = count;
    this.onUnseen(count);
  }

  nameRun(name) {
    return element('bdi', this.isOwnName(name) ? 'name own' : 'name', name);
  }

  line(kind, time, parts) {
    const line = element('div', `line ${kind}-line`);
    const body = element('div', 'body');
    body.append(...parts);
    line.append(timeElement(time), body);
    line.dataset.time = time.getTime();
    return line;
  }

  event(kind, name, words, time) {
    return this.line(
        kind, time, [this.nameRun(name), element('span', kind, ` ${words}`)]);
  }

  chatLine(name, text, time) {
    const textRun = element('bdi', 'text');
    const parts = [this.nameRun(name), textRun];
    if (text.length > LONGEST_SHOWN_TEXT) {
      withLinks(textRun, `${shownStart(text)}…`);
      const button = element('button', 'show-all', 'Show all');
      button.type = 'button';
      button.setAttribute(
          'aria-label', `Show the whole line, ${text.length} characters`);
      button.addEventListener('click', () => {
        withLinks(textRun, text);
        button.remove();
        textRun.tabIndex = -1;
        textRun.focus();
      });
      parts.push(button);
    } else {
      withLinks(textRun, text);
    }
    const line = this.line('message', time, parts);
    line.dataset.name = name;
    if (this.namesMe(text) && !this.isOwnName(name)) {
      line.classList.add('mention');
    }
    return line;
  }

  // Whether a chat line carries on the one before it: same sender, soon
  // after.
  continues(line, previous) {
    return previous !== null && line.classList.contains('message-line') &&
        previous.classList.contains('message-line') &&
        previous.dataset.name === line.dataset.name &&
        line.dataset.time - previous.dataset.time < GROUP_GAP_MS;
  }

  append(line) {
    const log = this.element;
    line.classList.add(
        this.continues(line, log.lastElementChild) ? 'continued' : 'first');
    log.append(line);
    while (log.childElementCount > MAX_TRANSCRIPT_LINES) {
      log.firstElementChild.remove();
    }
    // The oldest line left shows its sender even if its group began above.
    const oldest = log.firstElementChild;
    if (oldest.classList.contains('continued')) {
      oldest.classList.replace('continued', 'first');
    }
    ++this.linesBelow;
    if (this.following) {
      // One scroll a frame however many lines came: a flood costs no
      // layout per line.
      if (!this.scrollPending) {
        this.scrollPending = true;
        requestAnimationFrame(() => {
          this.scrollPending = false;
          if (this.following) this.scrollToBottom();
        });
      }
    } else {
      this.setUnseen(this.linesBelow);
    }
    this.onLine();
  }
}
