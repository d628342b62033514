// Benchmark server: a socket.io 2.x server on a free loopback port that prints
// {"port": N}. A client that emits "start" with the count given on the command
// line gets that many "tick" events at once.
//
// The events are the very frames socket.emit("tick", {...}) puts on the wire
// ("42" + JSON of ["tick", data], one WebSocket text frame each), made once at
// start-up and written in one go, so the clients' own receiving speed is
// measured rather than the server's encoder. Ends when stdin closes.
//   node server.js COUNT
'use strict';
const http = require('http');

const count = Number(process.argv[2] || 200000);

function tick(i) {
  return { id: i, msg: 'hello%20room%20' + i, px: 10, py: 20, speed: 1.5, live: true };
}

// One unmasked server-to-client text frame.
function frame(text) {
  const payload = Buffer.from(text, 'utf8');
  let header;
  if (payload.length < 126) {
    header = Buffer.from([0x81, payload.length]);
  } else if (payload.length < 65536) {
    header = Buffer.alloc(4);
    header[0] = 0x81;
    header[1] = 126;
    header.writeUInt16BE(payload.length, 2);
  } else {
    header = Buffer.alloc(10);
    header[0] = 0x81;
    header[1] = 127;
    header.writeBigUInt64BE(BigInt(payload.length), 2);
  }
  return [header, payload];
}

const parts = [];
for (let i = 1; i <= count; i++) parts.push(...frame('42' + JSON.stringify(['tick', tick(i)])));
const burst = Buffer.concat(parts);

const server = http.createServer();
const io = require('socket.io')(server, { transports: ['websocket'] });

io.on('connection', (socket) => {
  socket.on('start', (n) => {
    if (n === count) {
      socket.conn.transport.socket._socket.write(burst);
    } else {
      for (let i = 1; i <= n; i++) socket.emit('tick', tick(i));
    }
  });
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
process.stdin.on('end', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();
