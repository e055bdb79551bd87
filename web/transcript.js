// The room's transcript, drawn line by line as the host's window draws it.
// Every text goes in as text, never as markup.
export const MAX_TRANSCRIPT_LINES = 10000;

function run(text, className) {
  const span = document.createElement('span');
  span.className = className;
  span.textContent = text;
  return span;
}

export class Transcript {
  // isOwnName(name) tells whether a name is the page's own nickname;
  // onLine() is told of every line added.
  constructor(element, isOwnName, onLine) {
    this.element = element;
    this.isOwnName = isOwnName;
    this.onLine = onLine;
    // The view follows the newest line unless the reader scrolled back.
    this.following = true;
    this.scrollPending = false;
    element.addEventListener('scroll', () => {
      this.following =
          element.scrollHeight - element.scrollTop - element.clientHeight < 4;
    });
  }

  nameRun(name, suffix) {
    return run(name + suffix, this.isOwnName(name) ? 'name own' : 'name');
  }

  joined(name) {
    this.append(
        [this.nameRun(name, ' '), run('has joined the room.', 'joined')]);
  }

  left(name) {
    this.append([this.nameRun(name, ' '), run('has left the room.', 'left')]);
  }

  message(name, text) {
    this.append([this.nameRun(name, ': '), run(text, 'text')]);
  }

  // The page's own news, in the style of the host's connect notice.
  notice(text) {
    this.append([run('> ' + text, 'notice')]);
  }

  append(runs) {
    const log = this.element;
    const line = document.createElement('div');
    line.className = 'line';
    line.append(...runs);
    log.append(line);
    while (log.childElementCount > MAX_TRANSCRIPT_LINES) {
      log.firstElementChild.remove();
    }
    // One scroll a frame however many lines came: a flood costs no layout
    // per line.
    if (!this.scrollPending) {
      this.scrollPending = true;
      requestAnimationFrame(() => {
        this.scrollPending = false;
        if (this.following) log.scrollTop = log.scrollHeight;
      });
    }
    this.onLine();
  }
}
