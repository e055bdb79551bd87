// Desktop notifications for lines that name the reader while the page is
// hidden. The browser is asked only when the reader presses the button, and
// the button is offered only where the browser can show them (a secure
// page: HTTPS or this machine) and has not been answered yet.
export class Notifier {
  constructor(button) {
    this.button = button;
    this.supported = 'Notification' in window && window.isSecureContext;
    button.addEventListener('click', () => this.ask());
  }

  offer() {
    this.button.hidden =
        !this.supported || Notification.permission !== 'default';
  }

  async ask() {
    await Notification.requestPermission();
    this.offer();
  }

  notify(title, body) {
    if (!this.supported || Notification.permission !== 'granted' ||
        !document.hidden) {
      return;
    }
    const notification = new Notification(title, {body, icon: 'oxli.svg'});
    notification.addEventListener('click', () => {
      window.focus();
      notification.close();
    });
  }
}
