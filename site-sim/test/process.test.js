'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const net = require('net');
const ioClient = require('socket.io-client');
const { md5Hex } = require('../lib/media');
const { startSim, once } = require('../test-support/sim');

test('the ports line names every port, each one open on 127.0.0.1 except rtmp', async () => {
  const sim = await startSim();
  try {
    assert.deepEqual(Object.keys(sim.ports).sort(), ['control', 'events', 'http', 'remote', 'rtmp']);
    for (const v of Object.values(sim.ports)) assert.ok(Number.isInteger(v) && v > 0);
    assert.equal(sim.line, JSON.stringify(sim.ports));
    for (const k of ['http', 'events', 'remote', 'control']) {
      await new Promise((ok, fail) => {
        const s = net.connect(sim.ports[k], '127.0.0.1', () => { s.destroy(); ok(); });
        s.on('error', fail);
      });
    }
  } finally {
    await sim.stop();
  }
});

test('SIGTERM with clients connected closes everything and exits with 0', async () => {
  const sim = await startSim();
  const c = ioClient(`http://127.0.0.1:${sim.ports.events}`, { transports: ['websocket'], reconnection: false, forceNew: true });
  await once(c, 'connect');
  const keepAlive = await fetch(sim.url('/index'), { headers: { Connection: 'keep-alive' } });
  assert.equal(keepAlive.status, 200);
  const closed = once(c, 'disconnect');
  sim.proc.kill('SIGTERM');
  const { code, signal } = await sim.exited;
  assert.equal(signal, null);
  assert.equal(code, 0);
  await closed;
  c.close();
});

test('--data writes the generated fixture files', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'site-sim-data-'));
  const sim = await startSim(['--data', dir]);
  try {
    const onDisk = fs.readFileSync(path.join(dir, 'download', 'KavroPlusLogo.zip'));
    assert.equal(md5Hex(onDisk), (await sim.state()).logoPackMd5);
    assert.ok(fs.existsSync(path.join(dir, 'decoration', '6', '51', 'pack.zip')));
  } finally {
    await sim.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('an unknown argument or a bad port ends the program with 2', async () => {
  for (const args of [['--bogus'], ['--http', 'x'], ['--events', '70000']]) {
    const p = spawn(process.execPath, [path.join(__dirname, '..', 'main.js'), ...args], { stdio: 'ignore' });
    const [code] = await once(p, 'exit');
    assert.equal(code, 2, args.join(' '));
  }
});

test('a port that is taken is reported and the program ends with 1', async () => {
  const blocker = net.createServer();
  await new Promise((ok) => blocker.listen(0, '127.0.0.1', ok));
  try {
    const p = spawn(process.execPath, [path.join(__dirname, '..', 'main.js'), '--http', String(blocker.address().port),
      '--events', '0', '--remote', '0', '--control', '0', '--rtmp', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
    let err = '';
    p.stderr.on('data', (d) => { err += d; });
    const [code] = await once(p, 'exit');
    assert.equal(code, 1);
    assert.match(err, /EADDRINUSE/);
  } finally {
    blocker.close();
  }
});
