import {RoomConnection} from './connection.js';
import {equalIgnoringCase, toDisplayText} from './display.js';
import {Transcript} from './transcript.js';
import {UserList} from './user_list.js';
import {cleanNickname, parsePiece, removeFramingCharacters, splitUserList} from './wire.js';

const host = location.host;
const title = `Oxli - ${host}`;
const encoder = new TextEncoder();

const joinForm = document.getElementById('join');
const nicknameField = document.getElementById('nickname');
const room = document.getElementById('room');
const userListElement = document.getElementById('users');
const sendForm = document.getElementById('send');
const messageField = document.getElementById('message');

let ownName = '';
let unread = 0;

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

const transcript = new Transcript(
    document.getElementById('transcript'),
    (name) => equalIgnoringCase(name, ownName), countLine);
const users = new UserList();

// The list is drawn at most once a frame, so a burst of joins costs one
// redraw, not one each.
let usersRedrawPending = false;
function showUsers() {
  if (usersRedrawPending) return;
  usersRedrawPending = true;
  requestAnimationFrame(() => {
    usersRedrawPending = false;
    userListElement.replaceChildren(...users.names.map((name) => {
      const item = document.createElement('li');
      item.textContent = name;
      return item;
    }));
  });
}

// Acts on one message from the room; anything it does not know is ignored.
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
        transcript.message(toDisplayText(first), toDisplayText(second));
      }
      return false;
  }
  return false;
}

function joinRoom(nickname) {
  ownName = toDisplayText(encoder.encode(nickname));
  const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
  const connection = new RoomConnection(`${scheme}//${host}/ws`, {
    connecting: () => transcript.notice(`Connecting to ${host}...`),
    open: () => connection.send('CON', [nickname]),
    pieces: (pieces) => {
      let listChanged = false;
      for (const piece of pieces) {
        listChanged = handlePiece(piece) || listChanged;
      }
      if (listChanged) showUsers();
    },
    closed: (reason) => {
      transcript.notice(`Disconnected from ${host}: ${reason}.`);
      // The next join's list says who is there.
      users.clear();
      showUsers();
    },
    retrying: (seconds) => transcript.notice(`Reconnecting in ${seconds} s.`),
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
  messageField.focus();
  connection.connect();
}

nicknameField.addEventListener(
    'input', () => nicknameField.setCustomValidity(''));
joinForm.addEventListener('submit', (event) => {
  event.preventDefault();
  const nickname = cleanNickname(nicknameField.value);
  if (nickname === '') {
    nicknameField.setCustomValidity('Type the nickname you want in the room.');
    nicknameField.reportValidity();
    return;
  }
  joinRoom(nickname);
});

showTitle();
nicknameField.focus();
