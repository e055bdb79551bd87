import {compareNames, foldCase} from './display.js';

// The names present, kept sorted as the host's list keeps them.
export class UserList {
  constructor() {
    this.names = [];
  }

  replace(names) {
    this.names = [...names].sort(compareNames);
  }

  add(name) {
    this.names.splice(
        this.firstIndex((other) => compareNames(other, name) > 0), 0, name);
  }

  // Takes away one entry equal to name apart from case, the first in list
  // order; an empty name names nobody.
  remove(name) {
    if (name === '') return;
    const key = foldCase(name);
    const at = this.firstIndex((other) => foldCase(other) >= key);
    if (at < this.names.length && foldCase(this.names[at]) === key) {
      this.names.splice(at, 1);
    }
  }

  clear() {
    this.names = [];
  }

  // The first index whose name passes, for a test that the sorted names
  // fail and then pass.
  firstIndex(passes) {
    let low = 0;
    let high = this.names.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (passes(this.names[middle])) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    return low;
  }
}
