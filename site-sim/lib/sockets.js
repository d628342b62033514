'use strict';
// The two socket.io services: room events (chat server) and remote control.
// socket.io 2.x speaks Engine.IO 3; it does not look at the "EIO" query
// value, so the barrage tool's "EIO=4" URL reaches the same server.

const IO = require('socket.io');

// Room events of the broadcasting assistant's client (client type 3) and of
// the barrage tool (client type 0).
const ROOM_EVENTS = [
  'stop', 'playtime', 'play subtitle', 'stop subtitle', 'play subtitle_effect',
  'stop subtitle_effect', 'alert message', 'user room logo update', 'room info update',
];
const CHAT_EVENTS = [
  'new message', 'send gift', 'send gift big', 'enter chat', 'leave chat',
  'attention message', 'onlinecount update',
];
const REMOTE_COMMANDS = [
  'start one live stream', 'stop one live stream', 'switch the lens', 'new connect', 'cut off',
  'show lefttop logo', 'show righttop logo', 'set score', 'set leftbottom logo',
  'set rightbottom logo', 'set subtitle', 'start broadcast', 'stop broadcast',
];

const PLAYTIME_BUDGET = 4 * 3600;

// The barrage tool never answers pings and reopens its socket every 35 s;
// a generous timeout keeps it connected in between.
const IO_OPTIONS = { serveClient: false, cookie: false, pingInterval: 25000, pingTimeout: 60000 };

function asObject(v) {
  if (typeof v === 'string') {
    try {
      return JSON.parse(v);
    } catch {
      return {};
    }
  }
  return v && typeof v === 'object' ? v : {};
}

class Service {
  constructor(name, httpServer, ctx) {
    this.name = name;
    this.ctx = ctx;
    this.sockets = new Set();
    this.io = IO(httpServer, IO_OPTIONS);
    this.io.on('connection', (socket) => this.onConnection(socket));
  }

  record(socket, type, dir, name, args, extra = {}) {
    this.ctx.recorder.addEvent({ service: this.name, socket: socket.id, type, dir, name, args, ...extra });
  }

  onConnection(socket) {
    socket.sim = {};
    this.sockets.add(socket);
    this.record(socket, 'connect', 'in', null, [], {
      query: socket.handshake.query,
      headers: socket.handshake.headers,
    });
    // Raw text frames, so a client's exact bytes can be checked.
    socket.conn.on('packet', (p) => {
      if (p.type === 'message') this.record(socket, 'frame', 'in', null, [], { data: `4${p.data}` });
    });
    socket.use((packet, next) => {
      const args = packet.slice(1).filter((a) => typeof a !== 'function');
      this.record(socket, 'event', 'in', packet[0], args, { ack: typeof packet[packet.length - 1] === 'function' });
      next();
    });
    socket.on('disconnect', (reason) => {
      this.sockets.delete(socket);
      this.record(socket, 'disconnect', 'in', null, [], { reason });
    });
    this.attach(socket);
  }

  emit(socket, name, ...args) {
    this.record(socket, 'event', 'out', name, args);
    socket.emit(name, ...args);
  }

  // Sends one event to the chosen sockets; returns how many got it.
  inject(name, data, pick) {
    let n = 0;
    for (const s of this.sockets) {
      if (!pick(s)) continue;
      if (data === undefined) this.emit(s, name);
      else this.emit(s, name, data);
      n++;
    }
    return n;
  }

  kick(pick) {
    let n = 0;
    for (const s of [...this.sockets]) {
      if (!pick(s)) continue;
      s.disconnect(true);
      n++;
    }
    return n;
  }

  clients() {
    return [...this.sockets].map((s) => ({ id: s.id, ...s.sim, query: s.handshake.query }));
  }

  close() {
    return new Promise((ok) => this.io.close(() => ok()));
  }
}

class RoomEvents extends Service {
  constructor(httpServer, ctx) {
    super('events', httpServer, ctx);
  }

  attach(socket) {
    socket.on('login', (data) => this.onLogin(socket, asObject(data)));
    socket.on('get playtime', () => this.onPlaytime(socket));
  }

  // Type 3 (the broadcasting assistant) must log in with its own token and
  // room; others may watch any room, anonymously or with a known token.
  onLogin(socket, d) {
    const state = this.ctx.state;
    const room = d.roomid === undefined || d.roomid === null ? '' : String(d.roomid);
    const token = typeof d.username === 'string' ? d.username : '';
    const type = Number(d.clienttype);
    const account = state.accountByToken(token);
    let ok = !!state.room(room);
    if (type === 3) ok = ok && !!account && account.room_num === room;
    else ok = ok && (token === '' || !!account);
    socket.sim = { loggedIn: ok, room, clienttype: type, account: account ? account.account : null, loginTime: Date.now() };
    if (ok) this.emit(socket, 'login success');
    else if (type === 3) this.emit(socket, 'sendToMe');
    else this.emit(socket, 'login failed');
  }

  onPlaytime(socket) {
    if (!socket.sim.loggedIn) return;
    const cfg = this.ctx.state.config;
    const played = Math.floor((Date.now() - socket.sim.loginTime) / 1000);
    this.emit(socket, 'playtime', {
      playtime: cfg.playtime !== null ? cfg.playtime : played,
      remaintime: cfg.remaintime !== null ? cfg.remaintime : PLAYTIME_BUDGET - played,
    });
  }

  pick({ room, all }) {
    return (s) => (all || s.sim.loggedIn) && (room === undefined || s.sim.room === String(room));
  }
}

class RemoteControl extends Service {
  constructor(httpServer, ctx) {
    super('remote', httpServer, ctx);
  }

  attach(socket) {
    socket.on('handshake', (data) => {
      const d = asObject(data);
      const account = this.ctx.state.accountByToken(typeof d.username === 'string' ? d.username : '');
      socket.sim = { handshaken: !!account, token: account ? account.user_token : null, account: account ? account.account : null };
      this.emit(socket, 'handshake', { ret: account ? 'success' : 'failed' });
    });
  }

  pick({ token }) {
    return (s) => token === undefined || s.sim.token === token;
  }
}

module.exports = { RoomEvents, RemoteControl, ROOM_EVENTS, CHAT_EVENTS, REMOTE_COMMANDS };
