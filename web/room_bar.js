// The bar over the room: the room's address, how many are here, whether the
// page is connected, and whether the connection is encrypted. Changes of
// state are also told to screen readers, once each, not every second of a
// countdown.
export class RoomBar {
  constructor(where) {
    this.state = document.getElementById('state');
    this.statusLine = document.getElementById('status-line');
    this.peopleButton = document.getElementById('people-button');
    this.peopleCount = document.getElementById('people-count');
    this.announcer = document.getElementById('announcer');
    this.countdown = null;
    document.getElementById('address').textContent = where;
    document.getElementById('encrypted').hidden =
        location.protocol !== 'https:';
  }

  showRoom() {
    this.statusLine.hidden = false;
    this.peopleButton.hidden = false;
  }

  people(count) {
    this.peopleCount.textContent =
        `${count} ${count === 1 ? 'person' : 'people'}`;
  }

  connecting() {
    this.stopCountdown();
    this.show('connecting', 'Connecting…');
  }

  connected() {
    this.stopCountdown();
    this.show('connected', 'Connected');
    this.announce('Connected');
  }

  retrying(seconds) {
    this.stopCountdown();
    const end = Date.now() + seconds * 1000;
    const tick = () => {
      const left = Math.max(1, Math.ceil((end - Date.now()) / 1000));
      this.show('retrying', `Reconnecting in ${left} s…`);
    };
    tick();
    this.countdown = setInterval(tick, 1000);
    this.announce(`Disconnected. Reconnecting in ${seconds} s.`);
  }

  // The host sent the page away; it does not come back by itself. The bar
  // says how it stands, screen readers hear why.
  away(state, why) {
    this.stopCountdown();
    this.show('away', state);
    this.announce(why);
  }

  stopCountdown() {
    clearInterval(this.countdown);
    this.countdown = null;
  }

  show(state, text) {
    this.state.dataset.state = state;
    this.state.textContent = text;
  }

  announce(text) {
    this.announcer.textContent = text;
  }
}
