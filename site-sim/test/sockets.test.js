'use strict';

const { test, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const ioClient = require('socket.io-client');
const WebSocket = require('ws');
const { startSim, once, until } = require('../test-support/sim');

let sim;
let open = [];
before(async () => { sim = await startSim(); });
after(async () => { await sim.stop(); });
beforeEach(async () => { await sim.control('POST', '/reset'); });
afterEach(() => {
  for (const c of open) c.close();
  open = [];
});

function client(port) {
  const c = ioClient(`http://127.0.0.1:${port}`, { transports: ['websocket'], reconnection: false, forceNew: true });
  open.push(c);
  return c;
}

// Connects, logs in and waits for the answer `expect`.
async function roomClient(login, expect = 'login success') {
  const c = client(sim.ports.events);
  await once(c, 'connect');
  const answer = once(c, expect);
  c.emit('login', login);
  c.answer = (await answer)[0];
  return c;
}

// The barrage tool's client: a plain WebSocket that sends one login frame and
// reads raw frames.
function barrageFrame(room, user) {
  return `421["login",{"clienttype":0,"roomid":"${room}","username" : "${user}"}]`;
}

function rawClient() {
  const ws = new WebSocket(`ws://127.0.0.1:${sim.ports.events}/socket.io/?EIO=4&transport=websocket&t=1481532198`);
  const frames = [];
  ws.on('message', (m) => frames.push(m.toString()));
  open.push({ close: () => ws.close() });
  return { ws, frames };
}

test('the assistant logs in with its token and room and gets "login success"', async () => {
  const { token } = await sim.account('host1');
  const c = await roomClient({ username: token, roomid: '10001', clienttype: 3 });
  assert.equal(c.answer, undefined);
  const login = (await sim.control('GET', '/events?service=events&name=login&dir=in')).json.events;
  assert.deepEqual(login[0].args, [{ username: token, roomid: '10001', clienttype: 3 }]);
  assert.equal(login[0].ack, false);
});

test('a refused assistant login gets "sendToMe" and no room events', async () => {
  const { token } = await sim.account('host1');
  for (const login of [
    { username: token, roomid: '10002', clienttype: 3 },
    { username: 'bad', roomid: '10001', clienttype: 3 },
    { username: '', roomid: '10001', clienttype: 3 },
  ]) {
    const c = await roomClient(login, 'sendToMe');
    const r = (await sim.control('POST', '/inject/event', { name: 'play subtitle', data: { msg: 'x' }, room: '10001' })).json;
    assert.equal(r.delivered, 0, JSON.stringify(login));
    c.close();
  }
});

test('injected room events reach the logged-in clients of their room only', async () => {
  const host1 = await sim.account('host1');
  const official = await sim.account('official1');
  const a = await roomClient({ username: host1.token, roomid: '10001', clienttype: 3 });
  const b = await roomClient({ username: official.token, roomid: '10002', clienttype: 3 });

  const got = once(a, 'play subtitle_effect');
  const r = (await sim.control('POST', '/inject/event', {
    name: 'play subtitle_effect',
    data: { id: 7, px: 10, py: 20, decorationId: 51, speed: 30, interval: 5, duration: 12, times: 2, msg: '%E4%BD%A0%E5%A5%BD+world' },
    room: '10001',
  })).json;
  assert.deepEqual(r, { delivered: 1, known: true });
  const [data] = await got;
  assert.equal(data.decorationId, 51);
  assert.equal(data.msg, '%E4%BD%A0%E5%A5%BD+world');

  let bGot = false;
  b.on('stop', () => { bGot = true; });
  const both = Promise.all([once(a, 'stop'), once(b, 'stop')]);
  assert.equal((await sim.control('POST', '/inject/event', { name: 'stop', data: { auto: '1', type: '0' } })).json.delivered, 2);
  await both;
  assert.equal(bGot, true);

  const noArgs = once(a, 'stop subtitle');
  await sim.control('POST', '/inject/event', { name: 'stop subtitle', room: '10001' });
  assert.deepEqual(await noArgs, []);
  assert.equal((await sim.control('POST', '/inject/event', { name: 'no such event', room: '10001' })).json.known, false);
});

test('"get playtime" is answered with the play time and the remaining time', async () => {
  const { token } = await sim.account('host1');
  const c = await roomClient({ username: token, roomid: '10001', clienttype: 3 });
  c.emit('get playtime');
  const [d] = await once(c, 'playtime');
  assert.ok(Number.isInteger(d.playtime) && d.playtime >= 0);
  assert.equal(d.remaintime, 4 * 3600 - d.playtime);

  await sim.control('POST', '/config', { playtime: 3600, remaintime: 540 });
  c.emit('get playtime');
  assert.deepEqual((await once(c, 'playtime'))[0], { playtime: 3600, remaintime: 540 });
});

test('the barrage tool\'s raw login frame gets "login success" and chat events', async () => {
  const { token } = await sim.account('host1');
  const { ws, frames } = rawClient();
  await once(ws, 'open');
  const frame = barrageFrame(10001, token);
  ws.send(frame);
  await until(() => frames.some((f) => f.includes('login success')));
  assert.ok(frames[0].startsWith('0{'), 'Engine.IO open packet first');

  const gift = { fromUser: '%E5%BC%A0%E4%B8%89', giftid: '2', giftcount: '5' };
  assert.equal((await sim.control('POST', '/inject/event', { name: 'send gift', data: gift, room: '10001' })).json.delivered, 1);
  await until(() => frames.some((f) => f.startsWith('42["send gift"')));
  assert.equal(frames.find((f) => f.startsWith('42["send gift"')), `42["send gift",${JSON.stringify(gift)}]`);

  const conn = (await sim.control('GET', '/events?service=events&type=connect')).json.events.at(-1);
  assert.equal(conn.query.EIO, '4');
  const raw = (await sim.control('GET', '/events?service=events&type=frame')).json.events.at(-1);
  assert.equal(raw.data, frame);
  const login = (await sim.control('GET', '/events?service=events&name=login&dir=in')).json.events.at(-1);
  assert.deepEqual(login.args, [{ clienttype: 0, roomid: '10001', username: token }]);
  assert.equal(login.ack, true);
});

test('barrage logins: anonymous viewers are let in, unknown rooms and tokens get "login failed"', async () => {
  const cases = [
    ['10002', '', 'login success'],
    ['0', '', 'login failed'],
    ['10001', 'unknown-token', 'login failed'],
  ];
  for (const [room, user, expected] of cases) {
    const { ws, frames } = rawClient();
    await once(ws, 'open');
    ws.send(barrageFrame(room, user));
    await until(() => frames.some((f) => f.startsWith('42[')));
    assert.equal(frames.find((f) => f.startsWith('42[')), `42["${expected}"]`, `${room}/${user}`);
    ws.close();
  }
});

test('kick drops the room-event connections', async () => {
  const { token } = await sim.account('host1');
  const c = await roomClient({ username: token, roomid: '10001', clienttype: 3 });
  const gone = once(c, 'disconnect');
  assert.equal((await sim.control('POST', '/kick', { service: 'events' })).json.kicked, 1);
  await gone;
  await until(async () => (await sim.state()).clients.events.length === 0);
});

test('remote control: the service address comes from gethost; a valid token is welcomed', async () => {
  const host = (await sim.site('/app/tvu/gethost')).json.data;
  const { token } = await sim.account('host1');
  const c = ioClient(host, { transports: ['websocket'], reconnection: false, forceNew: true });
  open.push(c);
  await once(c, 'connect');
  c.emit('handshake', { username: token });
  assert.deepEqual((await once(c, 'handshake'))[0], { ret: 'success' });

  const cmd = { time: '30000', liveurl: 'rtmp://127.0.0.1/live/a', showscore: 'true', hostteamname: '主队', hostteamscore: '1', guestteamname: '客队', guestteamscore: '0' };
  const got = once(c, 'set score');
  assert.deepEqual((await sim.control('POST', '/inject/remote', { name: 'set score', data: cmd })).json, { delivered: 1, known: true });
  assert.deepEqual((await got)[0], cmd);

  const bare = once(c, 'cut off');
  await sim.control('POST', '/inject/remote', { name: 'cut off' });
  assert.deepEqual(await bare, []);

  const hs = (await sim.control('GET', '/events?service=remote&name=handshake')).json.events;
  assert.deepEqual(hs.map((e) => [e.dir, e.args[0]]), [['in', { username: token }], ['out', { ret: 'success' }]]);
});

test('remote control: an unknown token gets "failed"; commands can target one token', async () => {
  const { token } = await sim.account('host1');
  const bad = client(sim.ports.remote);
  await once(bad, 'connect');
  bad.emit('handshake', { username: 'nope' });
  assert.deepEqual((await once(bad, 'handshake'))[0], { ret: 'failed' });

  const good = client(sim.ports.remote);
  await once(good, 'connect');
  good.emit('handshake', { username: token });
  await once(good, 'handshake');
  const r = (await sim.control('POST', '/inject/remote', { name: 'start broadcast', token })).json;
  assert.equal(r.delivered, 1);
  assert.equal((await sim.control('POST', '/inject/remote', { name: 'stop broadcast' })).json.delivered, 2);
});

test('the thirteen remote commands are known by name', async () => {
  const names = ['start one live stream', 'stop one live stream', 'switch the lens', 'new connect', 'cut off',
    'show lefttop logo', 'show righttop logo', 'set score', 'set leftbottom logo', 'set rightbottom logo',
    'set subtitle', 'start broadcast', 'stop broadcast'];
  for (const name of names) assert.equal((await sim.control('POST', '/inject/remote', { name })).json.known, true, name);
  assert.equal((await sim.control('POST', '/inject/remote', { name: 'Set Score' })).json.known, false);
});
