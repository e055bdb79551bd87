import {compareNames, equalIgnoringCase} from "./display.js";

// The names present, kept sorted as the host's list keeps them.
export class UserList {
  constructor() {
    this.names = [];
  }

  replace(names) {
    this.names = [...names].sort(compareNames);
  }

  add(name) {
    const at = this.names.findIndex((other) => compareNames(name, other) < 0);
    this.names.splice(at < 0 ? this.names.length : at, 0, name);
  }

  // Takes away one entry equal to name apart from case; an empty name names
  // nobody.
  remove(name) {
    if (name === "") return;
    const at = this.names.findIndex((other) => equalIgnoringCase(other, name));
    if (at >= 0) this.names.splice(at, 1);
  }

  clear() {
    this.names = [];
  }
}
