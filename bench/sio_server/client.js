// Reference client: node's socket.io-client 2.x counts the same "tick" events.
// Usage: node client.js PORT COUNT; prints {"events": N, "seconds": S, "cpu": C},
// C being the process's CPU seconds (user and system) over the same span.
'use strict';
const io = require('socket.io-client');

const port = Number(process.argv[2]);
const count = Number(process.argv[3]);
const socket = io('http://127.0.0.1:' + port, { transports: ['websocket'], reconnection: false });
let received = 0;
let sum = 0;
let start = 0n;
let cpuStart = null;

socket.on('connect', () => {
  start = process.hrtime.bigint();
  cpuStart = process.cpuUsage();
  socket.emit('start', count);
});
socket.on('tick', (data) => {
  sum += data.id;
  if (++received === count) {
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    const used = process.cpuUsage(cpuStart);
    const cpu = (used.user + used.system) / 1e6;
    process.stdout.write(JSON.stringify({ events: received, seconds, cpu, sum }) + '\n');
    process.exit(0);
  }
});
socket.on('connect_error', (err) => {
  process.stderr.write('connect error: ' + err.message + '\n');
  process.exit(1);
});
setTimeout(() => {
  process.stderr.write('timed out after ' + received + ' events\n');
  process.exit(1);
}, 120000);
