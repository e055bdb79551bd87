// How the page reaches a private room: over wss:// when it was served over
// https://, with the invite its address brought or the room's password.
import {removeFramingCharacters} from './wire.js';

const INVITE_NAME = 'invite';

// The room's WebSocket on the port that served the page, encrypted when
// the page was.
export function roomSocketUrl({protocol, host}) {
  return `${protocol === 'https:' ? 'wss:' : 'ws:'}//${host}/ws`;
}

// Whether a host name is this machine, where nothing crosses a network.
export function isLoopback(hostname) {
  return hostname === 'localhost' || hostname === '[::1]' ||
      hostname === '::1' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(hostname);
}

// A password crosses a network only encrypted.
export function passwordMayGo({protocol, hostname}) {
  return protocol === 'https:' || isLoopback(hostname);
}

// The token of an address's "#invite=TOKEN", or null. The token is taken
// out of the address bar at once, the path and query kept, so that it is
// neither bookmarked nor copied on by accident; being after the "#", it
// was never sent in a request or a Referer.
export function takeInvite(location, history) {
  const hash = new URLSearchParams(location.hash.slice(1));
  if (!hash.has(INVITE_NAME)) return null;
  const token = removeFramingCharacters(hash.get(INVITE_NAME));
  hash.delete(INVITE_NAME);
  const rest = hash.toString();
  history.replaceState(
      history.state, '',
      location.pathname + location.search + (rest ? `#${rest}` : ''));
  return token === '' ? null : token;
}

// What this page may prove to the host when it joins. The host lets a
// guest that an invite admitted come back on the same use while the invite
// lasts, so the invite is sent again on every reconnect until the host
// refuses it.
export class RoomAccess {
  // where is the page's location ({protocol, hostname}).
  constructor(where, invite = null) {
    this.where = where;
    this.invite = invite;
    this.password = null;
  }

  // Whether this page can send a password at all.
  get passwordMayGo() {
    return passwordMayGo(this.where);
  }

  setPassword(typed) {
    this.password = removeFramingCharacters(typed);
  }

  // Whether the CON holds something that may admit to a password room.
  get hasProof() {
    return this.fields().length > 0;
  }

  // The NAME=VALUE fields of the CON, after the extension's own.
  fields() {
    const fields = [];
    if (this.password !== null && this.passwordMayGo) {
      fields.push(`password=${this.password}`);
    }
    if (this.invite !== null) fields.push(`${INVITE_NAME}=${this.invite}`);
    return fields;
  }

  // The host found the proof wanting: it is not sent again, and the page
  // asks for the password.
  refused() {
    this.invite = null;
    this.password = null;
  }
}
