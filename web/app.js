import {RoomAccess, roomSocketUrl, takeInvite} from './access.js';
import {RoomConnection} from './connection.js';
import {equalIgnoringCase, namesPerson, toDisplayText} from './display.js';
import {formatResumePoint, parseResumePoint, refusesName, roomKeepsText} from './extension.js';
import {Notifier} from './notifications.js';
import {RoomBar} from './room_bar.js';
import {RoomReader} from './room_reader.js';
import {Transcript} from './transcript.js';
import {UserList} from './user_list.js';
import {cleanNickname, removeFramingCharacters} from './wire.js';

// First of all, before the address can be bookmarked or copied.
const access = new RoomAccess(location, takeInvite(location, history));

const NICKNAME_KEY = 'oxli.nickname';
// Where this tab's transcript had got to, for the page a reload makes.
const RESUME_KEY = 'oxli.resume';
const host = location.host;
const title = `Oxli - ${host}`;
const encoder = new TextEncoder();
const phone = matchMedia('(max-width: 600px)');

const joinForm = document.getElementById('join');
const nicknameField = document.getElementById('nickname');
const passwordField = document.getElementById('password');
const joinError = document.getElementById('join-error');
const room = document.getElementById('room');
const peopleButton = document.getElementById('people-button');
const userListElement = document.getElementById('users');
const jumpButton = document.getElementById('jump');
const sendForm = document.getElementById('send');
const messageField = document.getElementById('message');
const sendButton = document.getElementById('send-button');
const joinAgainButton = document.getElementById('join-again');

const bar = new RoomBar(host);
const notifier = new Notifier(document.getElementById('notify-button'));
let ownName = '';
let unread = 0;

// Storage can be switched off, where even naming it throws: the page then
// works, remembering nothing. area is 'localStorage' (this device) or
// 'sessionStorage' (this tab).
function remembered(key, area = 'localStorage') {
  try {
    return window[area].getItem(key);
  } catch {
    return null;
  }
}

function remember(key, value, area = 'localStorage') {
  try {
    window[area].setItem(key, value);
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

function chatLine(name, text, time, replayed) {
  transcript.message(name, text, time);
  if (!replayed && !isOwnName(name) && namesPerson(text, ownName)) {
    notifier.notify(`${name} in ${host}`, text.slice(0, 300));
  }
}

// Set when the list changes, drawn once the pieces of a chunk are read.
let listChanged = false;

// Lines from the room's history are the transcript's only: the list that
// follows them is whole.
function showEvent(event) {
  switch (event.kind) {
    case 'joined':
      transcript.joined(event.name, event.time);
      if (!event.replayed) users.add(event.name);
      listChanged = listChanged || !event.replayed;
      break;
    case 'left':
      transcript.left(event.name, event.time);
      if (!event.replayed) users.remove(event.name);
      listChanged = listChanged || !event.replayed;
      break;
    case 'message':
      chatLine(event.name, event.text, event.time, event.replayed);
      break;
    case 'list':
      users.replace(event.names);
      listChanged = true;
      break;
    case 'history':
      transcript.history(event.lines);
      break;
    case 'missed':
      transcript.missed();
      break;
    case 'keeps':
      transcript.notice(roomKeepsText(event.retention));
      break;
  }
}

const reader = new RoomReader(
    {
      show: showEvent,
      keep: (point) =>
          remember(RESUME_KEY, formatResumePoint(point), 'sessionStorage'),
    },
    parseResumePoint(remembered(RESUME_KEY, 'sessionStorage') ?? ''));

let nickname = '';
// The host's farewell after which the page stays away, until it is told.
let sentAwayBy = null;
// One notice for a loss, not one for every attempt that follows it.
let lossTold = false;
const connection = new RoomConnection(roomSocketUrl(location), {
  connecting: () => bar.connecting(),
  open: () => {
    connection.send('CON', reader.startConnection(nickname, access.fields()));
    bar.connected();
    transcript.notice(`Connected to ${host}.`);
    lossTold = false;
  },
  pieces: (pieces) => {
    for (const piece of pieces) {
      const farewell = reader.read(piece);
      if (farewell !== null) {
        sayFarewell(farewell);
        break;
      }
    }
    if (listChanged) showUsers();
    listChanged = false;
  },
  closed: (reason) => {
    reader.connectionLost();
    if (sentAwayBy !== null) {
      stayAway(sentAwayBy, reason);
    } else if (!lossTold) {
      transcript.notice(`Disconnected from ${host}: ${reason}.`);
      lossTold = true;
    }
    // The next join's list says who is there.
    users.clear();
    showUsers();
  },
  retrying: (seconds) => bar.retrying(seconds),
});

// The host's words, without the full stop the page's sentence adds.
function hostWords(text) {
  return text.trim().replace(/\.+$/, '');
}

function sayFarewell(farewell) {
  const words = hostWords(farewell.text);
  if (farewell.rejoin) {
    connection.leave(
        words || `the host closed the connection (${farewell.code})`, true);
    return;
  }
  const headline = farewell.code === 'kicked' ? `Kicked from ${host}` :
      farewell.code === 'banned' ? `Banned from ${host}` :
                                   `Could not join ${host}`;
  sentAwayBy = farewell;
  connection.leave(words ? `${headline}: ${words}.` : `${headline}.`, false);
}

// After a kick the page offers to join again; after a ban it stops; after a
// refused name it asks for another, after a refused password for the
// password.
function stayAway(farewell, said) {
  sentAwayBy = null;
  transcript.notice(said);
  const {code} = farewell;
  bar.away(
      code === 'kicked'     ? 'Kicked' :
          code === 'banned' ? 'Banned' :
                              'Not in the room',
      said);
  if (code === 'kicked') {
    sendButton.hidden = true;
    joinAgainButton.hidden = false;
    joinAgainButton.focus();
  } else if (code === 'banned') {
    messageField.disabled = true;
    sendButton.disabled = true;
  } else if (refusesName(code)) {
    room.hidden = true;
    joinForm.hidden = false;
    askForNickname(
        `${hostWords(farewell.text) || 'That nickname cannot be used'}.` +
        ' Choose another nickname.');
  } else if (code === 'password') {
    access.refused();
    room.hidden = true;
    joinForm.hidden = false;
    askForPassword(hostWords(farewell.text) || 'This room has a password');
  }
}

joinAgainButton.addEventListener('click', () => {
  joinAgainButton.hidden = true;
  sendButton.hidden = false;
  messageField.focus();
  connection.connect();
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

function joinRoom(typed, password) {
  if (password !== null) access.setPassword(password);
  nickname = typed;
  ownName = toDisplayText(encoder.encode(nickname));
  remember(NICKNAME_KEY, nickname);
  joinForm.hidden = true;
  room.hidden = false;
  bar.showRoom();
  showUsers();
  notifier.offer();
  messageField.focus();
  connection.connect();
}

// Puts the reason beside the field, where a screen reader hears it too.
function askFor(field, reason) {
  joinError.textContent = reason;
  field.setAttribute('aria-invalid', 'true');
  field.focus();
}

function askForNickname(reason) {
  askFor(nicknameField, reason);
}

function showPasswordField(shown) {
  passwordField.hidden = !shown;
  passwordField.labels[0].hidden = !shown;
}

// Over ws:// to another machine the password would cross the network in
// the clear: the page says where the room is safe to join instead.
function askForPassword(words) {
  if (!access.passwordMayGo) {
    showPasswordField(false);
    joinError.textContent = `${words}. This page sends a password only over` +
        ` an encrypted connection: open the room at https://${host}/.`;
    return;
  }
  showPasswordField(true);
  passwordField.value = '';
  askFor(passwordField, `${words}. Type the room's password.`);
}

for (const field of [nicknameField, passwordField]) {
  field.addEventListener('input', () => {
    joinError.textContent = '';
    field.removeAttribute('aria-invalid');
  });
}
joinForm.addEventListener('submit', (event) => {
  event.preventDefault();
  const nickname = cleanNickname(nicknameField.value);
  if (nickname === '') {
    askForNickname('Type the nickname you want in the room.');
    return;
  }
  const asked = !passwordField.hidden;
  if (asked && passwordField.value === '') {
    askFor(passwordField, 'Type the room\'s password.');
    return;
  }
  joinRoom(nickname, asked ? passwordField.value : null);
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
