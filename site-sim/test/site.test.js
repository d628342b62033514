'use strict';

const { test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { md5Hex, unzip } = require('../lib/media');
const { startSim } = require('../test-support/sim');

let sim;
before(async () => { sim = await startSim(); });
after(async () => { await sim.stop(); });
beforeEach(async () => { await sim.control('POST', '/reset'); });

const PNG_SIG = '89504e470d0a1a0a';
const isPng = (b) => b.subarray(0, 8).toString('hex') === PNG_SIG;
const isJpeg = (b) => b[0] === 0xff && b[1] === 0xd8 && b[b.length - 2] === 0xff && b[b.length - 1] === 0xd9;

test('login with the fixture account gives every field of the login reply', async () => {
  const r = await sim.site('/app/user/login', { email: 'host1', password: 'pass1' });
  assert.equal(r.json.status, 200);
  const d = r.json.data;
  const acc = await sim.account('host1');
  assert.deepEqual(Object.keys(d).sort(), [
    'room_level', 'room_num', 'room_url', 'rtmp', 'socketUrl', 'stream_key',
    'user_id', 'user_img', 'user_is_hoster', 'user_name', 'user_token',
  ].sort());
  assert.equal(d.user_token, acc.token);
  assert.equal(d.rtmp, `rtmp://127.0.0.1:${sim.ports.rtmp}/live`);
  assert.equal(d.stream_key, acc.streamKey);
  assert.equal(d.room_num, '10001');
  assert.equal(d.socketUrl, `http://127.0.0.1:${sim.ports.events}`);
  assert.equal(d.room_level, '0');
  assert.equal(d.user_is_hoster, '1');
  const pic = await sim.site(d.user_img);
  assert.ok(isJpeg(pic.buffer), 'user picture is a JPEG');
  const room = await sim.site(d.room_url);
  assert.equal(room.status, 200);
});

test('account flags of the fixture accounts', async () => {
  const cases = [
    ['host1', '0', '1'],
    ['official1', '1', '1'],
    ['viewer1', '0', '0'],
  ];
  for (const [account, level, hoster] of cases) {
    const r = await sim.site('/app/user/login', { email: account, password: 'pass1' });
    assert.equal(r.json.data.room_level, level, account);
    assert.equal(r.json.data.user_is_hoster, hoster, account);
  }
});

test('a wrong password, an unknown account or an empty form is refused with 403 and a message', async () => {
  for (const form of [{ email: 'host1', password: 'wrong' }, { email: 'nobody', password: 'pass1' }, {}]) {
    const r = await sim.site('/app/user/login', form);
    assert.deepEqual(r.json, { status: 403, data: '账号或密码错误' }, JSON.stringify(form));
  }
});

test('account pages call the page bridge and lead to the reply page with the login reply', async () => {
  for (const p of ['qq', 'wechat', 'sina']) {
    const r = await sim.site(`/user/cpplogin/${p}`);
    assert.equal(r.status, 200);
    assert.match(r.text, /window\.external\.JavaScriptCallCpp\(code, text\)/);
    assert.match(r.text, /callCpp\(1, "/);
    assert.match(r.text, /window\.location\.href = '\/index\/CppIndex'/);
  }
  const body = (html) => JSON.parse(/<body>([\s\S]*)<\/body>/.exec(html)[1].replace(/&quot;/g, '"').replace(/&amp;/g, '&'));
  const reply = body((await sim.site('/index/CppIndex')).text);
  assert.equal(reply.status, 200);
  assert.equal(reply.data.user_token, (await sim.account('host1')).token);

  await sim.control('POST', '/config', { webLoginAccount: 'official1' });
  assert.equal(body((await sim.site('/index/CppIndex')).text).data.room_level, '1');
  await sim.control('POST', '/config', { webLoginAccount: 'ghost' });
  assert.equal(body((await sim.site('/index/CppIndex')).text).status, 403);
});

test('every decoration list serves thumbnails and packs whose digests match the list', async () => {
  const descriptor = {
    2: ['head.png', 'body.png', 'rear.png'],
    3: ['animation.json'],
    4: ['000.png'],
    6: ['animation.json', 'begin/000.png', 'front/000.png', 'back/000.png', 'end/000.png'],
    7: ['textscore.json', 'bg.png'],
    8: ['standbypicture.jpg'],
    9: ['atmosphere.json', 'frames/000.png', 'thumb.png'],
    10: ['border.json', 'border.png'],
  };
  for (let cat = 1; cat <= 10; cat++) {
    const r = await sim.site(`/app/Decoration/list/id/${cat}`);
    assert.equal(r.json.status, 200, `category ${cat}`);
    const list = r.json.data.list;
    assert.ok(list.length > 0, `category ${cat} has items`);
    for (const item of list) {
      assert.ok(item.id !== undefined && typeof item.title === 'string');
      if (cat === 5) {
        const audio = await sim.site(item.audio);
        assert.equal(md5Hex(audio.buffer), item.audio_code);
        assert.equal(audio.buffer.subarray(0, 4).toString(), 'RIFF');
        continue;
      }
      const thumb = await sim.site(item.thumb);
      assert.ok(isPng(thumb.buffer));
      assert.equal(md5Hex(thumb.buffer), item.thumb_code);
      assert.match(item.thumb_code, /^[0-9a-f]{32}$/);
      const pack = await sim.site(item.img_zip);
      assert.equal(md5Hex(pack.buffer), item.check_code);
      const names = unzip(pack.buffer).map((e) => e.name);
      for (const n of descriptor[cat] || []) assert.ok(names.includes(n), `category ${cat} pack holds ${n}`);
    }
  }
});

test('pack descriptors carry the keys and values their readers take', async () => {
  const entry = async (cat, name) => {
    const item = (await sim.site(`/app/Decoration/list/id/${cat}`)).json.data.list[0];
    return unzip((await sim.site(item.img_zip)).buffer).find((e) => e.name === name).data;
  };
  const anim = JSON.parse(await entry(6, 'animation.json'));
  for (const k of ['animationWidth', 'animationHeight', 'hasBeginAnimation', 'beginAnimation', 'hasMiddleAnimation',
    'middleAnimation', 'hasEndAnimation', 'endAnimation', 'hasText', 'text']) assert.ok(k in anim, k);
  assert.ok(Number.isInteger(anim.beginAnimation.animationDuraion));
  assert.ok(Number.isInteger(anim.middleAnimation.frontAnimation.frameDuration));
  assert.ok(Number.isInteger(anim.text.fontColor) && anim.text.fontColor >= -2147483648 && anim.text.fontColor <= 2147483647);

  const score = JSON.parse(await entry(7, 'textscore.json'));
  assert.equal(score.textscorePath, 'bg.png');
  assert.equal(score.textscore01.hastext, true);
  assert.equal(score.textscore04.hastext, true);
  assert.equal(score.textscore05.hastext, false);
  for (const key of ['textscore01', 'textscore02', 'textscore03', 'textscore04'])
    assert.ok(score[key].x + score[key].cx <= score.textscoreWidth, key);

  const atm = JSON.parse(await entry(9, 'atmosphere.json'));
  assert.equal(atm.hasVoice, true);
  assert.equal(atm.voiceFileName, 'voice.wav');
  assert.equal(atm.backAtmosphere.pngFilePath, 'frames');

  const border = JSON.parse(await entry(10, 'border.json'));
  assert.deepEqual(Object.keys(border).sort(), ['borderBottom', 'borderLeft', 'borderRight', 'borderTop', 'pngFilePath']);
  assert.ok(isJpeg(await entry(8, 'standbypicture.jpg')));
});

test('an unknown decoration category is not a valid list', async () => {
  for (const id of ['0', '11', 'abc']) {
    const r = await sim.site(`/app/Decoration/list/id/${id}`);
    assert.notEqual(r.json.status, 200, id);
  }
});

test('the logo pack is a zip of picture frames with the published digest', async () => {
  const r = await sim.site('/download/KavroPlusLogo.zip');
  assert.equal(md5Hex(r.buffer), (await sim.state()).logoPackMd5);
  // The program keeps this digest as a constant: the pack must not change
  // unless that constant changes with it.
  assert.equal(md5Hex(r.buffer), '89d1483a18743a5c8134cc744b7a44e7');
  const entries = unzip(r.buffer);
  assert.ok(entries.length >= 2);
  for (const e of entries) assert.ok(isPng(e.data), e.name);
});

test('version replies: no update by default, then an update with real files and digests', async () => {
  assert.deepEqual((await sim.site('/app/version/getNewFiles/', 'set=1&cversion=2.2.1.1')).json, { status: 200, data: null });
  assert.deepEqual((await sim.site('/app/version/GetUpdateBag/', 'set=1')).json, { status: 200, data: null });

  const files = [{ fname: '/KavroTVPlus.version', text: '2.3.0.0\n' }, { fname: '/skin/a b.bin', base64: Buffer.from([0, 1, 2, 255]).toString('base64') }];
  await sim.control('POST', '/update', { available: true, updater: true, version: '2.3.0.0', updaterVersion: '1.2.0.0', files, force: true });
  const m = (await sim.site('/app/version/getNewFiles/', 'set=1&cversion=2.2.1.1')).json;
  assert.equal(m.status, 200);
  assert.equal(m.data.version, '2.3.0.0');
  assert.equal(m.data.isforce, '1');
  assert.equal(m.data.files.length, 2);
  for (const f of m.data.files) {
    const got = await sim.site(`/soft/c/${m.data.version}${f.fname.replace(' ', '%20')}`);
    assert.equal(got.status, 200, f.fname);
    assert.equal(md5Hex(got.buffer), f.fkey);
  }
  const bag = (await sim.site('/app/version/GetUpdateBag/', 'set=1')).json;
  assert.equal(bag.data[0].vnum, '1.2.0.0');
  const zipReply = await sim.site(`/soft/c/bag/${bag.data[0].vnum}.zip`);
  const names = unzip(zipReply.buffer).map((e) => e.name);
  assert.ok(names.includes('Updater.version'));

  await sim.control('POST', '/update', { available: false });
  assert.equal((await sim.site('/app/version/getNewFiles/', 'set=1&cversion=2.2.1.1')).json.data, null);
});

test('the update defaults give a newer version with files that are served', async () => {
  const u = (await sim.control('POST', '/update', { available: true })).json;
  assert.equal(u.version, '2.2.1.2');
  const m = (await sim.site('/app/version/getNewFiles/', 'set=1&cversion=2.2.1.1')).json;
  assert.equal(m.data.isforce, '0');
  for (const f of m.data.files) assert.equal(md5Hex((await sim.site(`/soft/c/${m.data.version}${f.fname}`)).buffer), f.fkey);
  assert.equal((await sim.site('/app/version/GetUpdateBag/', 'set=1')).json.data, null);
});

test('push address: live and replay names, refused for a wrong token or room', async () => {
  const acc = await sim.account('host1');
  const ok = await sim.site('/stream/get-push-stream', `roomNum=10001&token=${acc.token}&live=1`);
  assert.equal(ok.json.status, '200');
  assert.equal(ok.json.data.push_url, `rtmp://127.0.0.1:${sim.ports.rtmp}/live`);
  assert.equal(ok.json.data.our_stream_name, acc.streamKey);
  const replay = await sim.site('/stream/get-push-stream', `roomNum=10001&token=${acc.token}&live=0`);
  assert.equal(replay.json.data.our_stream_name, `${acc.streamKey}_rec`);
  assert.equal((await sim.site('/stream/get-push-stream', 'roomNum=10001&token=bad&live=1')).json.status, '403');
  assert.equal((await sim.site('/stream/get-push-stream', `roomNum=10002&token=${acc.token}&live=1`)).json.status, '403');

  // A configured push address goes out everywhere the rtmp port's did, until reset.
  const other = 'rtmp://127.0.0.1:40123/app';
  await sim.control('POST', '/config', { pushUrl: other });
  assert.equal((await sim.site('/stream/get-push-stream', `roomNum=10001&token=${acc.token}&live=1`)).json.data.push_url, other);
  assert.equal((await sim.site('/app/user/getroomstream', 'roomNum=10001')).json.data.rtmp, other);
  await sim.control('POST', '/reset');
  assert.equal((await sim.site('/stream/get-push-stream', `roomNum=10001&token=${acc.token}&live=1`)).json.data.push_url,
    `rtmp://127.0.0.1:${sim.ports.rtmp}/live`);
});

test('start, stop and room picture notifications follow the token', async () => {
  const acc = await sim.account('host1');
  const base = '/app/room/notify/act';
  assert.deepEqual((await sim.site(`${base}/startbroadcast/token/${acc.token}`)).json, { ret: '1' });
  assert.equal((await sim.state()).rooms['10001'].live, true);
  assert.notEqual((await sim.site(`${base}/startbroadcast/token/nope`)).json.ret, '1');
  assert.deepEqual((await sim.site(`${base}/stopbroadcast/token/${acc.token}`)).json, { ret: '1' });
  assert.equal((await sim.state()).rooms['10001'].live, false);

  await sim.control('POST', '/config', { startRet: { host1: '-4' } });
  assert.deepEqual((await sim.site(`${base}/startbroadcast/token/${acc.token}`)).json, { ret: '-4' });
  assert.equal((await sim.state()).rooms['10001'].live, false);

  const jpg = Buffer.from([0xff, 0xd8, 1, 2, 3, 0xff, 0xd9]);
  const up = await sim.site(`${base}/upimg/token/${acc.token}`, jpg);
  assert.equal(up.json.status, 200);
  const cover = (await sim.state()).rooms['10001'].cover;
  assert.equal(cover.size, 7);
  assert.equal(cover.jpeg, true);
  assert.equal((await sim.site(`${base}/upimg/token/nope`, jpg)).json.status, 403);
});

test('room title and type: read, change, and refusals', async () => {
  const { token } = await sim.account('host1');
  const title = (await sim.site('/app/user/getroomtitle', { token })).json;
  assert.equal(title.status, 200);
  assert.equal(title.data.title, '星澜主播一号的直播间');
  const newTitle = '决赛 A&B=C';
  assert.equal((await sim.site('/app/user/alterroomtitle', `token=${token}&roomTitle=${encodeURIComponent(newTitle)}`)).json.status, 200);
  assert.equal((await sim.site('/app/user/getroomtitle', { token })).json.data.title, newTitle);

  const types = (await sim.site('/app/user/getRoomType', { token })).json;
  assert.equal(types.status, 200);
  assert.equal(String(types.data.currId), '12');
  assert.ok(types.data.list.some((t) => t.pId === '12' && t.pName === '电竞'));
  assert.equal((await sim.site('/app/user/updateRoomType', `token=${token}&id=2`)).json.status, 200);
  assert.equal(String((await sim.site('/app/user/getRoomType', { token })).json.data.currId), '2');
  assert.notEqual((await sim.site('/app/user/updateRoomType', `token=${token}&id=999`)).json.status, 200);

  for (const p of ['/app/user/getroomtitle', '/app/user/alterroomtitle', '/app/user/getRoomType', '/app/user/updateRoomType']) {
    assert.equal((await sim.site(p, 'token=bad&roomTitle=x&id=1')).json.status, 403, p);
  }
});

test('room stream of the offline settings page', async () => {
  const r = (await sim.site('/app/user/getroomstream', 'roomNum=10002')).json;
  assert.equal(r.status, '200');
  const acc = await sim.account('official1');
  assert.equal(r.data.stream_key, acc.streamKey);
  assert.equal(r.data.record_stream_key, `${acc.streamKey}_rec`);
  assert.equal(r.data.rtmp, `rtmp://127.0.0.1:${sim.ports.rtmp}/live`);
  assert.equal(r.data.record_rtmp, r.data.rtmp);
  const no = (await sim.site('/app/user/getroomstream', 'roomNum=999')).json;
  assert.notEqual(no.status, '200');
  assert.equal(typeof no.data, 'string');
});

test('reports and small services answer as their readers expect', async () => {
  const { token } = await sim.account('host1');
  assert.equal((await sim.site('/app/room/updatelivestatus', `token=${token}&live_status=1`)).json.status, 200);
  assert.equal((await sim.state()).rooms['10001'].liveStatus, '1');
  assert.equal((await sim.site('/app/room/updatelivestatus', 'token=bad&live_status=1')).json.status, 403);
  assert.equal((await sim.site('/anchor-sign-log', 'anchorIp=1&anchorPlug=2&anchorPlugName=3&anchorPull=&anchorUser=x&anchorRoom=10001')).json.status, 200);
  assert.equal((await sim.site('/vesk/add-anchor-flow', `token=${token}&flow=f&command=1`)).json.status, 200);
  assert.equal((await sim.site('/vesk/add-anchor-flow', 'token=bad&flow=f&command=1')).json.status, 403);
  assert.equal((await sim.site('/app/tvu/pushStatus', `token=${token}&pushaddr=a&fps=25&bitrate=1&dropframe=0&totalstreamtime=3&status=2`)).json.status, 200);
  assert.equal((await sim.site('/vesk/err-report?', 'data={"ip":"1","msg":"x","rnum":"10001"}')).json.status, 200);

  const check = (await sim.site('/vesk/get-check-data')).json;
  assert.equal(check.status, 200);
  assert.equal(check.data.bMonitorFreezingPic, true);
  assert.equal(check.data.nSampleNum, 4);
  assert.equal(check.data.fSamePercent, 0.8);

  assert.deepEqual((await sim.site('/app/tvu/gethost')).json, { status: 200, data: `http://127.0.0.1:${sim.ports.remote}` });
  assert.equal((await sim.site('/ajax/ajax/ip')).text, '127.0.0.1');
  assert.deepEqual((await sim.site('/varnelpush')).json, { sug: ['127.0.0.1'] });
  await sim.control('POST', '/config', { sug: null });
  assert.deepEqual((await sim.site('/varnelget')).json, { sug: [] });

  for (const p of ['/images/zs/zsb.png', '/images/zs/afaf.png', '/images/remote/logo1.png']) assert.ok(isPng((await sim.site(p)).buffer), p);
  assert.equal((await sim.site('/no/such/path')).status, 404);
});

test('gift list and gift pictures', async () => {
  const r = (await sim.site('/app/gift/getList')).json;
  assert.equal(r.status, 200);
  assert.ok(r.data.list.length >= 2);
  for (const g of r.data.list) {
    assert.ok(g.gid !== undefined && g.gname && g.gpic);
    assert.ok(isPng((await sim.site(`/images/gift/${g.gpic}.png`)).buffer), g.gpic);
  }
});

test('remote log lines keep "&" and "=" of an unencoded body', async () => {
  const { token } = await sim.account('host1');
  const body = `logType=1&logContent=GET http://x/a?b=1&c=2 ok 中文\r\n&token=${token}`;
  assert.equal((await sim.site('/app/room/liveveskaddlog', body)).json.status, 200);
  const rec = (await sim.control('GET', '/requests?path=/app/room/liveveskaddlog')).json.requests;
  assert.equal(rec.length, 1);
  assert.deepEqual(rec[0].form, { logType: '1', logContent: 'GET http://x/a?b=1&c=2 ok 中文\r\n', token });
  assert.equal(rec[0].body, body);
});

test('requests are recorded with method, query, headers, form and raw body', async () => {
  await sim.site('/app/version/getNewFiles/?x=1', 'set=1&cversion=2.2.1.1', { headers: { 'User-Agent': 'probe/1' } });
  await sim.site('/app/room/notify/act/upimg/token/abc', Buffer.from([0xff, 0xd8, 0x00, 0xfe]), { headers: { 'Content-Type': 'application/x-www-form-urlencoded' } });
  const all = (await sim.control('GET', '/requests')).json.requests;
  assert.equal(all.length, 2);
  const [v, img] = all;
  assert.equal(v.method, 'POST');
  assert.equal(v.path, '/app/version/getNewFiles/');
  assert.deepEqual(v.query, { x: '1' });
  assert.equal(v.headers['user-agent'], 'probe/1');
  assert.deepEqual(v.form, { set: '1', cversion: '2.2.1.1' });
  assert.equal(v.body, 'set=1&cversion=2.2.1.1');
  assert.equal(v.status, 200);
  assert.equal(img.body, null);
  assert.equal(Buffer.from(img.bodyBase64, 'base64').toString('hex'), 'ffd800fe');

  assert.equal((await sim.control('GET', '/requests?path=/app/version/getNewFiles')).json.requests.length, 1);
  assert.equal((await sim.control('GET', '/requests?prefix=/app/room/notify/')).json.requests.length, 1);
  assert.equal((await sim.control('GET', `/requests?since=${v.seq}`)).json.requests[0].seq, img.seq);
});

test('scripted replies: status and body, then back to normal', async () => {
  await sim.control('POST', '/script', { path: '/app/user/login', status: 500, body: { status: 'x' }, times: 2 });
  for (let i = 0; i < 2; i++) {
    const r = await sim.site('/app/user/login', { email: 'host1', password: 'pass1' });
    assert.equal(r.status, 500);
    assert.deepEqual(r.json, { status: 'x' });
  }
  assert.equal((await sim.site('/app/user/login', { email: 'host1', password: 'pass1' })).json.status, 200);

  await sim.control('POST', '/script', { path: '/app/Decoration/list/id/', prefix: true, body: 'not json', contentType: 'text/plain' });
  assert.equal((await sim.site('/app/Decoration/list/id/4')).text, 'not json');
  assert.equal((await sim.site('/app/Decoration/list/id/4')).json.status, 200);

  await sim.control('POST', '/script', { path: '/download/KavroPlusLogo.zip', bodyBase64: Buffer.from('PK?').toString('base64') });
  assert.equal((await sim.site('/download/KavroPlusLogo.zip')).text, 'PK?');
  const rec = (await sim.control('GET', '/requests?path=/download/KavroPlusLogo.zip')).json.requests;
  assert.equal(rec[0].scripted, true);
});

test('scripted delay holds the reply back; a delay alone keeps the normal reply', async () => {
  await sim.control('POST', '/script', { path: '/app/tvu/gethost', delayMs: 300 });
  const t0 = Date.now();
  const r = await sim.site('/app/tvu/gethost');
  assert.ok(Date.now() - t0 >= 290, 'reply came after the delay');
  assert.equal(r.json.data, `http://127.0.0.1:${sim.ports.remote}`);
});

test('a held request waits for its release, then gets its reply', async () => {
  await sim.control('POST', '/script', { path: '/app/tvu/gethost', hold: true, times: 2 });
  const replies = [sim.site('/app/tvu/gethost'), sim.site('/app/tvu/gethost')];
  const arrived = async () => (await sim.control('GET', '/requests?path=/app/tvu/gethost')).json.requests;
  while ((await arrived()).length < 2) await new Promise((ok) => setTimeout(ok, 20));
  assert.deepEqual((await arrived()).map((r) => r.status), [null, null], 'both still unanswered');
  assert.equal((await sim.control('POST', '/release', { path: '/other' })).json.released, 0);
  assert.equal((await sim.control('POST', '/release', { path: '/app/tvu/gethost' })).json.released, 2);
  for (const r of await Promise.all(replies)) assert.equal(r.json.data, `http://127.0.0.1:${sim.ports.remote}`);
});

test('a scripted drop closes the connection without a reply', async () => {
  await sim.control('POST', '/script', { path: '/app/user/login', drop: true });
  await assert.rejects(sim.site('/app/user/login', { email: 'host1', password: 'pass1' }));
  const rec = (await sim.control('GET', '/requests?path=/app/user/login')).json.requests;
  assert.equal(rec[0].status, 'dropped');
  assert.equal((await sim.site('/app/user/login', { email: 'host1', password: 'pass1' })).json.status, 200);
});

// The raw bytes of a GET, and whether the connection ended before the announced length.
function rawGet(port, path) {
  const http = require('node:http');
  return new Promise((resolve) => {
    const started = Date.now();
    http.get({ host: '127.0.0.1', port, path }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ body: Buffer.concat(chunks), length: Number(res.headers['content-length']), cut: false, ms: Date.now() - started }));
      res.on('aborted', () => resolve({ body: Buffer.concat(chunks), length: Number(res.headers['content-length']), cut: true, ms: Date.now() - started }));
      res.on('error', () => {});
    });
  });
}

test('scripted cut and trickle shape a served file, once', async () => {
  const data = Buffer.alloc(4000, 7);
  await sim.control('POST', '/file', { path: '/soft/c/9.9.9.9/a.bin', base64: data.toString('base64') });
  await sim.control('POST', '/script', { path: '/soft/c/9.9.9.9/a.bin', cutAfterBytes: 1000 });
  const cut = await rawGet(sim.ports.http, '/soft/c/9.9.9.9/a.bin');
  assert.equal(cut.length, 4000);
  assert.equal(cut.cut, true);
  assert.equal(cut.body.length, 1000);
  await sim.control('POST', '/script', { path: '/soft/c/9.9.9.9/a.bin', trickleBytesPerSec: 8000 });
  const slow = await rawGet(sim.ports.http, '/soft/c/9.9.9.9/a.bin');
  assert.ok(slow.body.equals(data));
  assert.ok(slow.ms >= 350, `4000 bytes at 8000 a second took ${slow.ms} ms`);
  const whole = await rawGet(sim.ports.http, '/soft/c/9.9.9.9/a.bin');
  assert.ok(whole.body.equals(data) && !whole.cut);
});

test('a trickled body comes n bytes every t ms, whole', async () => {
  const http = require('node:http');
  const data = Buffer.from(Array.from({ length: 1000 }, (_, i) => i % 251));
  await sim.control('POST', '/file', { path: '/extra/t.bin', base64: data.toString('base64') });
  assert.equal((await sim.control('POST', '/script', { path: '/extra/t.bin', trickleBytes: 300 })).status, 400);
  await sim.control('POST', '/script', { path: '/extra/t.bin', trickleBytes: 300, trickleEveryMs: 100 });
  const pieces = [];
  const body = await new Promise((resolve) => {
    http.get({ host: '127.0.0.1', port: sim.ports.http, path: '/extra/t.bin' }, (res) => {
      const chunks = [];
      res.on('data', (c) => { chunks.push(c); pieces.push(c.length); });
      res.on('end', () => resolve(Buffer.concat(chunks)));
    });
  });
  assert.ok(body.equals(data));
  assert.deepEqual(pieces, [300, 300, 300, 100]);
});

test('bad control calls are answered with 400 or 404', async () => {
  assert.equal((await sim.control('POST', '/script', { body: 'x' })).status, 400);
  assert.equal((await sim.control('POST', '/config', { nonsense: 1 })).status, 400);
  assert.equal((await sim.control('GET', '/nothing')).status, 404);
});

test('control files are served and reset removes them', async () => {
  await sim.control('POST', '/file', { path: '/extra/a.txt', text: 'hello', contentType: 'text/plain' });
  assert.equal((await sim.site('/extra/a.txt')).text, 'hello');
  await sim.control('POST', '/reset');
  assert.equal((await sim.control('GET', '/requests')).json.requests.length, 0);
  assert.equal((await sim.site('/extra/a.txt')).status, 404);
});

test('live library pages offer picks through the page bridge', async () => {
  const { token } = await sim.account('host1');
  const lib = await sim.site(`/app/tvschedule/getpage/token/${token}`);
  assert.match(lib.text, /callCpp\(1, /);
  assert.match(lib.text, /callCpp\(4, /);
  const hosts = await sim.site(`/app/tvschedule/liveanchor/token/${token}`);
  assert.match(hosts.text, /callCpp\(3, /);
  assert.equal((await sim.site(`/room/chat/token/${token}`)).status, 200);
  assert.equal((await sim.site('/room/chat/token/bad')).status, 403);
  const matches = await sim.site(`/pelago/selectForKavro/token/${token}`);
  assert.match(matches.text, /callCpp\(1, /);
  const videos = await sim.site(`/video/tvs-videos?token=${token}`);
  assert.match(videos.text, /opt\\&quot;:\\&quot;0\\&quot;/);
  assert.match(videos.text, /opt\\&quot;:\\&quot;1\\&quot;/);
  assert.doesNotMatch(videos.text, /callCpp\([0-35-9]/);
  assert.equal((await sim.site('/video/tvs-videos?token=bad')).status, 403);
  assert.match((await sim.site(`/index/host-guess-list?token=${token}`)).text, /未结算的竞猜/);
  assert.equal((await sim.site('/index/host-guess-list')).status, 403);
});

test('the chat page reports the viewer count that is set', async () => {
  const { token } = await sim.account('host1');
  assert.match((await sim.site(`/room/chat/token/${token}`)).text, /callCpp\(0, "12345"\)/);
  await sim.control('POST', '/config', { chatViewers: '678' });
  assert.match((await sim.site(`/room/chat/token/${token}`)).text, /callCpp\(0, "678"\)/);
  await sim.control('POST', '/reset');
});
