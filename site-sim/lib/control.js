'use strict';
// Control API for tests: plain HTTP with JSON bodies and replies.

const { readBody, sendJson } = require('./httpUtil');
const { ROOM_EVENTS, CHAT_EVENTS, REMOTE_COMMANDS } = require('./sockets');

const CONFIG_KEYS = ['sug', 'checkData', 'playtime', 'remaintime', 'webLoginAccount', 'webLoginAuto', 'startRet', 'chatViewers',
  'pushUrl'];

function num(v) {
  return v === undefined ? undefined : Number(v);
}

class ControlApi {
  constructor(ctx) {
    this.ctx = ctx; // { state, recorder, scripts, events, remote }
  }

  async handle(req, res) {
    const url = new URL(req.url, 'http://127.0.0.1');
    let body = {};
    try {
      const raw = await readBody(req);
      if (raw.length) body = JSON.parse(raw.toString('utf8'));
      const out = this.route(req.method, url.pathname, url.searchParams, body);
      if (out === null) sendJson(res, 404, { error: `no such control call: ${req.method} ${url.pathname}` });
      else sendJson(res, 200, out);
    } catch (e) {
      sendJson(res, 400, { error: String(e.message || e) });
    }
  }

  route(method, path, q, b) {
    const { state, recorder, scripts, events, remote } = this.ctx;
    const key = `${method} ${path}`;
    switch (key) {
      case 'GET /state':
        return {
          ...state.summary(),
          clients: { events: events.clients(), remote: remote.clients() },
          scripts: scripts.pending().length,
        };
      case 'POST /reset':
        state.reset();
        recorder.reset();
        scripts.reset();
        return { ok: true };
      case 'POST /inject/event':
        this.need(b, 'name');
        return {
          delivered: events.inject(b.name, b.data, events.pick({ room: b.room, all: !!b.all })),
          known: ROOM_EVENTS.includes(b.name) || CHAT_EVENTS.includes(b.name),
        };
      case 'POST /inject/remote':
        this.need(b, 'name');
        return {
          delivered: remote.inject(b.name, b.data, remote.pick({ token: b.token })),
          known: REMOTE_COMMANDS.includes(b.name),
        };
      case 'POST /kick': {
        const svc = b.service === 'remote' ? remote : events;
        const pick = b.service === 'remote' ? remote.pick({ token: b.token }) : events.pick({ room: b.room, all: true });
        return { kicked: svc.kick(pick) };
      }
      case 'POST /script':
        scripts.add(b);
        return { ok: true, pending: scripts.pending().length };
      case 'POST /release':
        return { released: scripts.release(b.path) };
      case 'GET /scripts':
        return { scripts: scripts.pending() };
      case 'GET /requests':
        return {
          requests: recorder.findRequests({
            path: q.get('path') ?? undefined,
            prefix: q.get('prefix') ?? undefined,
            method: q.get('method') ?? undefined,
            since: num(q.get('since') ?? undefined),
          }),
        };
      case 'GET /events':
        return {
          events: recorder.findEvents({
            service: q.get('service') ?? undefined,
            name: q.get('name') ?? undefined,
            dir: q.get('dir') ?? undefined,
            type: q.get('type') ?? undefined,
            since: num(q.get('since') ?? undefined),
          }),
        };
      case 'POST /update':
        if (b.available === false && !b.updater) {
          state.update = { available: false, updater: false };
          return state.update;
        }
        return state.setUpdate(b);
      case 'POST /config':
        for (const k of Object.keys(b)) {
          if (!CONFIG_KEYS.includes(k)) throw new Error(`unknown config key "${k}"`);
          state.config[k] = k === 'checkData' ? { ...state.config.checkData, ...b[k] } : b[k];
        }
        return state.config;
      case 'POST /file':
        this.need(b, 'path');
        state.putFile(b.path, b.base64 !== undefined ? Buffer.from(b.base64, 'base64') : Buffer.from(b.text || '', 'utf8'), b.contentType);
        return { ok: true };
      default:
        return null;
    }
  }

  need(b, field) {
    if (b[field] === undefined) throw new Error(`"${field}" is required`);
  }
}

module.exports = { ControlApi };
