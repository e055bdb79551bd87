import {RoomConnection} from './connection.js';
import {equalIgnoringCase, namesPerson, toDisplayText} from './display.js';
import {Notifier} from './notifications.js';
import {RoomBar} from './room_bar.js';
import {Transcript} from './transcript.js';
import {UserList} from './user_list.js';
import {cleanNickname, parsePiece, removeFramingCharacters, splitUserList} from './wire.js';

const NICKNAME_KEY = 'oxli.nickname';
const host = location.host;
const title = `Oxli - ${host}`;
const encoder = new TextEncoder();
const phone = matchMedia('(max-width: 600px)');

const joinForm = document.getElementById('join');
const nicknameField = document.getElementById('nickname');
const joinError = document.getElementById('join-error');
const room = document.getElementById('room');
const peopleButton = document.getElementById('people-button');
const userListElement = document.getElementById('users');
const jumpButton = document.getElementById('jump');
const sendForm = document.getElementById('send');
const messageField = document.getElementById('message');

const bar = new RoomBar(host);
const notifier = new Notifier(document.getElementById('notify-button'));
let ownName = '';
let unread = 0;

// Storage can be switched off: the page then works, remembering nothing.
function remembered(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function remember(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // As above.
  }
}

function showTitle() {
  document.title = unread > 0 ? `(${unread}) ${title}` : title;
}

// Lines that arrive while the page is hidden are counted in its tab title.
function countLine() {
  if (!document.hidden) return;
  ++unread;
  showTitle();
}

document.addEventListener('visibilitychange', () => {
  if (document.hidden) return;
  unread = 0;
  showTitle();
});

function showUnseen(count) {
  jumpButton.hidden = count === 0;
  const arrow = document.createElement('span');
  arrow.ariaHidden = 'true';
  arrow.textContent = ' ↓';
  jumpButton.replaceChildren(
      `${count} new ${count === 1 ? 'message' : 'messages'}`, arrow);
}

const isOwnName = (name) => equalIgnoringCase(name, ownName);
const transcript = new Transcript(document.getElementById('transcript'), {
  isOwnName,
  namesMe: (text) => namesPerson(text, ownName),
  onLine: countLine,
  onUnseen: showUnseen,
});
const users = new UserList();

jumpButton.addEventListener('click', () => {
  transcript.jumpToNewest();
  messageField.focus();
});

// The people beside the transcript on a wide screen, behind the bar's
// button on a phone; each layout starts as it is best.
function showPeople(shown) {
  room.dataset.people = shown ? 'shown' : 'hidden';
  peopleButton.setAttribute('aria-expanded', shown);
}
showPeople(!phone.matches);
phone.addEventListener('change', () => showPeople(!phone.matches));
peopleButton.addEventListener('click', () => {
  showPeople(room.dataset.people === 'hidden');
});
// On a phone the people cover the transcript: Escape puts them away.
document.addEventListener('keydown', (event) => {
  if (event.key !== 'Escape' || !phone.matches ||
      room.dataset.people !== 'shown') {
    return;
  }
  showPeople(false);
  peopleButton.focus();
});

// The list is drawn at most once a frame, so a burst of joins costs one
// redraw, not one each.
let usersRedrawPending = false;
function showUsers() {
  bar.people(users.names.length);
  if (usersRedrawPending) return;
  usersRedrawPending = true;
  requestAnimationFrame(() => {
    usersRedrawPending = false;
    userListElement.replaceChildren(...users.names.map((name) => {
      const item = document.createElement('li');
      const run = document.createElement('bdi');
      run.className = isOwnName(name) ? 'name own' : 'name';
      run.textContent = name;
      item.append(run);
      return item;
    }));
  });
}

function chatLine(name, text) {
  transcript.message(name, text);
  if (!isOwnName(name) && namesPerson(text, ownName)) {
    notifier.notify(`${name} in ${host}`, text.slice(0, 300));
  }
}

// Acts on one message from the room; anything it does not know is ignored.
// Whether the user list changed.
function handlePiece(piece) {
  const message = parsePiece(piece);
  if (message === null || message.fields.length === 0) return false;
  const [first, second] = message.fields;
  switch (message.kind) {
    case 'ENT': {
      const name = toDisplayText(first);
      transcript.joined(name);
      users.add(name);
      return true;
    }
    case 'LEA': {
      const name = toDisplayText(first);
      transcript.left(name);
      users.remove(name);
      return true;
    }
    case 'LST':
      users.replace(splitUserList(first).map(toDisplayText));
      return true;
    case 'MSG':
      if (second !== undefined) {
        chatLine(toDisplayText(first), toDisplayText(second));
      }
      return false;
  }
  return false;
}

function joinRoom(nickname) {
  ownName = toDisplayText(encoder.encode(nickname));
  remember(NICKNAME_KEY, nickname);
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  // One notice for a loss, not one for every attempt that follows it.
  let lossTold = false;
  const connection = new RoomConnection(`${scheme}//${host}/ws`, {
    connecting: () => bar.connecting(),
    open: () => {
      connection.send('CON', [nickname]);
      bar.connected();
      transcript.notice(`Connected to ${host}.`);
      lossTold = false;
    },
    pieces: (pieces) => {
      let listChanged = false;
      for (const piece of pieces) {
        listChanged = handlePiece(piece) || listChanged;
      }
      if (listChanged) showUsers();
    },
    closed: (reason) => {
      if (!lossTold) {
        transcript.notice(`Disconnected from ${host}: ${reason}.`);
        lossTold = true;
      }
      // The next join's list says who is there.
      users.clear();
      showUsers();
    },
    retrying: (seconds) => bar.retrying(seconds),
  });

  sendForm.addEventListener('submit', (event) => {
    event.preventDefault();
    const text = removeFramingCharacters(messageField.value);
    // A line of nothing but spaces is not sent, and stays in the field.
    if (text.replace(/ /g, '') === '') return;
    // The line shows when the room relays it back.
    if (connection.send('MSG', [nickname, text])) messageField.value = '';
    messageField.focus();
  });

  joinForm.hidden = true;
  room.hidden = false;
  bar.showRoom();
  showUsers();
  notifier.offer();
  messageField.focus();
  connection.connect();
}

// Puts the reason beside the field, where a screen reader hears it too.
function askForNickname(reason) {
  joinError.textContent = reason;
  nicknameField.setAttribute('aria-invalid', 'true');
  nicknameField.focus();
}

nicknameField.addEventListener('input', () => {
  joinError.textContent = '';
  nicknameField.removeAttribute('aria-invalid');
});
joinForm.addEventListener('submit', (event) => {
  event.preventDefault();
  const nickname = cleanNickname(nicknameField.value);
  if (nickname === '') {
    askForNickname('Type the nickname you want in the room.');
    return;
  }
  joinRoom(nickname);
});

// On a phone the page shrinks with the on-screen keyboard where the browser
// only shrinks what is visible, so the message field stays above it.
if (window.visualViewport) {
  const fit = () => {
    if (visualViewport.scale === 1) {
      document.body.style.height = `${visualViewport.height}px`;
    }
  };
  visualViewport.addEventListener('resize', fit);
  fit();
}

document.getElementById('join-where').textContent = host;
nicknameField.value = remembered(NICKNAME_KEY) ?? '';
showTitle();
nicknameField.focus();
