// A socket.io 2.x server for the sio client tests, on a free loopback port.
// Prints {"port": N} once listening. Clients connect with a "tag" query value;
// the HTTP control API acts on the sockets of one tag:
//   GET  /ctl/emit-types?tag=T      event "types" with one value of every JSON type
//   GET  /ctl/emit-bare?tag=T       event "bare" without argument
//   GET  /ctl/emit-big?tag=T&n=N    event "big" with a string of N "a"
//   GET  /ctl/flood?tag=T&n=N      events "tick" 1..N, a thousand per turn of the event loop
//   GET  /ctl/drop?tag=T            cut the TCP connection (a network loss)
//   GET  /ctl/kick?tag=T            socket.io disconnect from the server side
//   GET  /ctl/refuse?tag=T&n=N      refuse the next N handshakes of the tag (HTTP 403)
//   GET  /ctl/mute-pong?tag=T       stop answering the client's pings
//   GET  /ctl/freeze?tag=T          stop reading the connection (a hung server)
//   POST /ctl/raw?tag=T             body sent as one raw WebSocket text frame, bytes as they are
//   POST /ctl/binary?tag=T          body sent as one binary frame
//   GET  /stats?tag=T               {"handshakes", "connected", "events": {name: count}, "last": {name: args}}
// Every client event is counted; "login" is answered with "login success" and
// "echo" with "echo" carrying the same arguments.
'use strict';
const http = require('http');
const url = require('url');

const opts = { pingInterval: 1000, pingTimeout: 1000 };
for (let i = 2; i < process.argv.length; i += 2) {
  if (process.argv[i] === '--ping-interval') opts.pingInterval = Number(process.argv[i + 1]);
  if (process.argv[i] === '--ping-timeout') opts.pingTimeout = Number(process.argv[i + 1]);
}

const tags = new Map();
function tagState(tag) {
  if (!tags.has(tag)) tags.set(tag, { handshakes: 0, refuse: 0, sockets: new Set(), events: {}, last: {} });
  return tags.get(tag);
}
function tagOf(req) {
  return String(url.parse(req.url, true).query.tag || '');
}

const server = http.createServer();
const io = require('socket.io')(server, {
  transports: ['websocket'],
  pingInterval: opts.pingInterval,
  pingTimeout: opts.pingTimeout,
  allowRequest(req, cb) {
    const st = tagState(tagOf(req));
    st.handshakes++;
    if (st.refuse > 0) {
      st.refuse--;
      return cb(null, false);
    }
    cb(null, true);
  },
});

io.on('connection', (socket) => {
  const st = tagState(String(socket.handshake.query.tag || ''));
  st.sockets.add(socket);
  socket.on('disconnect', () => st.sockets.delete(socket));
  socket.use((packet, next) => {
    const name = packet[0];
    st.events[name] = (st.events[name] || 0) + 1;
    st.last[name] = packet.slice(1);
    next();
  });
  socket.on('login', (data) => socket.emit('login success', data));
  socket.on('echo', (...args) => socket.emit('echo', ...args));
});

const types = {
  int: 42, negative: -7, big: 9007199254740991, float: 1.5, string: 'héllo 中文',
  yes: true, no: false, nothing: null, object: { inner: 'x', n: 1 }, array: [1, 'two', 3.5, null, false],
};

function rawSocket(socket) {
  return socket.conn && socket.conn.transport && socket.conn.transport.socket;
}

function flood(socket, n, from = 1) {
  const last = Math.min(n, from + 999);
  for (let i = from; i <= last && socket.connected; i++) socket.emit('tick', { i });
  if (last < n && socket.connected) setImmediate(() => flood(socket, n, last + 1));
}

function readBody(req, cb) {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => cb(Buffer.concat(chunks)));
}

function control(req, res, action, query, body) {
  const st = tagState(String(query.tag || ''));
  const sockets = Array.from(st.sockets);
  switch (action) {
    case 'emit-types': sockets.forEach((s) => s.emit('types', types)); break;
    case 'emit-bare': sockets.forEach((s) => s.emit('bare')); break;
    case 'emit-big': sockets.forEach((s) => s.emit('big', 'a'.repeat(Number(query.n)))); break;
    case 'flood': sockets.forEach((s) => flood(s, Number(query.n))); break;
    case 'drop': sockets.forEach((s) => rawSocket(s)._socket.destroy()); break;
    case 'kick': sockets.forEach((s) => s.disconnect(true)); break;
    case 'refuse': st.refuse = Number(query.n); break;
    case 'mute-pong':
      sockets.forEach((s) => {
        const send = s.conn.sendPacket.bind(s.conn);
        s.conn.sendPacket = (type, ...rest) => (type === 'pong' ? undefined : send(type, ...rest));
      });
      break;
    case 'freeze': sockets.forEach((s) => rawSocket(s)._socket.pause()); break;
    case 'raw': sockets.forEach((s) => rawSocket(s).send(body, { binary: false })); break;
    case 'binary': sockets.forEach((s) => rawSocket(s).send(body, { binary: true })); break;
    default:
      res.writeHead(404);
      return res.end('unknown action');
  }
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify({ sockets: sockets.length }));
}

server.on('request', (req, res) => {
  const parsed = url.parse(req.url, true);
  if (parsed.pathname.startsWith('/socket.io/')) return; // engine.io answers these
  if (parsed.pathname === '/stats') {
    const st = tagState(String(parsed.query.tag || ''));
    res.writeHead(200, { 'Content-Type': 'application/json' });
    return res.end(JSON.stringify({
      handshakes: st.handshakes, connected: st.sockets.size, events: st.events, last: st.last,
    }));
  }
  if (parsed.pathname.startsWith('/ctl/')) {
    return readBody(req, (body) => control(req, res, parsed.pathname.slice(5), parsed.query, body));
  }
  res.writeHead(404);
  res.end();
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});

// The test closes our stdin when it is done; never outlive it.
process.stdin.on('end', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();
