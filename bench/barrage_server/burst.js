'use strict';
// The site simulator's room-event service for bench_barrage: logins are
// answered by the simulator's own service; "burst N" on stdin makes it send N
// chat events to every logged-in socket as fast as it can (the last one's
// message is "END"), then it prints "sent N".
//
//   node burst.js        prints {"events":PORT} once it listens

const http = require('http');
const path = require('path');
const readline = require('readline');

const SIM = path.join(__dirname, '..', '..', 'site-sim');
const fixtures = require(path.join(SIM, 'lib', 'fixtures'));
const { SiteState } = require(path.join(SIM, 'lib', 'state'));
const { Recorder, Scripts } = require(path.join(SIM, 'lib', 'recorder'));
const { RoomEvents } = require(path.join(SIM, 'lib', 'sockets'));

const ports = { http: 0, events: 0, remote: 0, control: 0, rtmp: 0 };
const state = new SiteState(fixtures.build(), ports);
const ctx = { state, recorder: new Recorder(), scripts: new Scripts(), log: () => {} };
const server = http.createServer((req, res) => {
  if (!req.url.startsWith('/socket.io')) {
    res.writeHead(404);
    res.end();
  }
});
const events = new RoomEvents(server, ctx);

function chat(i, last) {
  // User texts go out percent-encoded, as the room service sends them.
  return {
    fromUser: encodeURIComponent(`观众${i % 500}`),
    msg: last ? 'END' : encodeURIComponent(`第${i}条弹幕，主播加油！hello ${i}`),
    richlevel: String(i % 28),
    clienttype: String(1 + (i % 4)),
    manager_level: i % 50 === 0 ? '2' : '0',
  };
}

function burst(count) {
  const pick = events.pick({});
  for (let i = 1; i <= count; i++) events.inject('new message', chat(i, i === count), pick);
  // The recorder keeps what was sent; a bench has no use for it.
  ctx.recorder.reset();
}

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${JSON.stringify({ events: server.address().port })}\n`);
});

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const [command, arg] = line.trim().split(/\s+/);
  if (command === 'burst') {
    const count = Number(arg) || 0;
    burst(count);
    process.stdout.write(`sent ${count}\n`);
  } else if (command === 'quit') {
    process.exit(0);
  }
});
process.stdin.on('end', () => process.exit(0));
