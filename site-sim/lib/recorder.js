'use strict';

const { normPath } = require('./httpUtil');
// Keeps every HTTP request and every socket.io event for the control API.
// Bounded, so a demo left running for days does not grow without end.

const LIMIT = 5000;

class Recorder {
  constructor() {
    this.reset();
  }

  reset() {
    this.requests = [];
    this.events = [];
    this.seq = 0;
  }

  push(list, item) {
    item.seq = ++this.seq;
    item.time = Date.now();
    list.push(item);
    if (list.length > LIMIT) list.splice(0, list.length - LIMIT);
    return item;
  }

  addRequest(r) {
    return this.push(this.requests, r);
  }

  // dir: "in" (received from a client) or "out" (sent by the simulator);
  // type: "connect", "event" or "disconnect".
  addEvent(e) {
    return this.push(this.events, e);
  }

  findRequests({ path, prefix, method, since }) {
    return this.requests.filter((r) =>
      (path === undefined || normPath(r.path) === normPath(path)) &&
      (prefix === undefined || r.path.startsWith(prefix)) &&
      (method === undefined || r.method === method.toUpperCase()) &&
      (since === undefined || r.seq > since));
  }

  findEvents({ service, name, dir, type, since }) {
    return this.events.filter((e) =>
      (service === undefined || e.service === service) &&
      (name === undefined || e.name === name) &&
      (dir === undefined || e.dir === dir) &&
      (type === undefined || e.type === type) &&
      (since === undefined || e.seq > since));
  }
}

// Scripted replies: the next request(s) of a path get what the test asked for.
// A held request waits at most this long for its release, so that a test that
// forgot it leaves no reply hanging for good.
const HOLD_BOUND_MS = 120000;

class Scripts {
  constructor() {
    this.list = [];
    this.held = []; // { path, let } of requests waiting for POST /release
  }

  reset() {
    this.list = [];
    this.release();
  }

  // Resolves when POST /release names the script's path (or names none), at a reset,
  // or after the bound.
  hold(path) {
    return new Promise((resolve) => {
      const entry = { path, let: null };
      const timer = setTimeout(() => entry.let(), HOLD_BOUND_MS);
      entry.let = () => {
        clearTimeout(timer);
        this.held = this.held.filter((h) => h !== entry);
        resolve();
      };
      this.held.push(entry);
    });
  }

  // Lets the held requests of the path go (all of them without one); how many.
  release(path) {
    const going = this.held.filter((h) => path === undefined || h.path === path);
    for (const h of going) h.let();
    return going.length;
  }

  add(s) {
    if (typeof s.path !== 'string' || !s.path.startsWith('/')) throw new Error('"path" must begin with "/"');
    let body = null;
    if (s.bodyBase64 !== undefined) body = Buffer.from(s.bodyBase64, 'base64');
    else if (typeof s.body === 'string') body = Buffer.from(s.body, 'utf8');
    else if (s.body !== undefined) body = Buffer.from(JSON.stringify(s.body), 'utf8');
    const entry = {
      path: s.path,
      prefix: !!s.prefix,
      method: s.method ? String(s.method).toUpperCase() : null,
      status: s.status !== undefined ? Number(s.status) : null,
      body,
      contentType: s.contentType || (s.body !== undefined && typeof s.body !== 'string' ? 'application/json; charset=utf-8' : 'text/plain; charset=utf-8'),
      headers: s.headers || {},
      delayMs: Number(s.delayMs) || 0,
      drop: !!s.drop,
      hold: !!s.hold,
      times: s.times === undefined ? 1 : Number(s.times),
      cutAfterBytes: s.cutAfterBytes === undefined ? -1 : Number(s.cutAfterBytes),
      trickleBytesPerSec: Number(s.trickleBytesPerSec) || 0,
      trickleBytes: Number(s.trickleBytes) || 0,
      trickleEveryMs: Number(s.trickleEveryMs) || 0,
    };
    if ((entry.trickleBytes > 0) !== (entry.trickleEveryMs > 0)) throw new Error('"trickleBytes" and "trickleEveryMs" go together');
    if (!(entry.times > 0)) throw new Error('"times" must be at least 1');
    this.list.push(entry);
    return entry;
  }

  // The first matching script, with one use taken off it.
  take(method, path) {
    const i = this.list.findIndex((s) =>
      (s.method === null || s.method === method) &&
      (s.prefix ? path.startsWith(s.path) : normPath(path) === normPath(s.path)));
    if (i < 0) return null;
    const s = this.list[i];
    if (--s.times <= 0) this.list.splice(i, 1);
    return s;
  }

  pending() {
    return this.list.map((s) => ({ ...s, body: s.body ? s.body.toString('utf8') : null }));
  }
}

module.exports = { Recorder, Scripts };
