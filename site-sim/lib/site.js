'use strict';
// The site's HTTP API: web host, REST host, IP echo, anchor-flow host and
// push scheduler all in one server.

const { readBody, decodeForm, isUtf8, send, sendShaped, isShaped, sendJson, escapeHtml, normPath } = require('./httpUtil');

const TOKEN_REFUSED = { status: 403, data: 'token无效，请重新登录' };

function page(title, body, script = '') {
  return `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>${escapeHtml(title)}</title></head>
<body>${body}${script ? `<script>${script}</script>` : ''}</body></html>
`;
}

// The page bridge, called when the hosting program offers it.
const BRIDGE = `function callCpp(code, text) {
  try {
    if (window.external && typeof window.external.JavaScriptCallCpp === 'function') {
      window.external.JavaScriptCallCpp(code, text);
    }
  } catch (e) {}
}`;

// Some bodies are sent without percent-encoding, so a value may hold "&" or
// "=". These read the fields by their known order instead of by splitting.
const RAW_FORMS = {
  '/app/room/liveveskaddlog': (t) => {
    const m = /^logType=([^&]*)&logContent=([\s\S]*)&token=([^&]*)$/.exec(t);
    return m ? { logType: m[1], logContent: m[2], token: m[3] } : null;
  },
  '/vesk/err-report': (t) => (t.startsWith('data=') ? { data: safeDecode(t.slice(5).replace(/\+/g, ' ')) } : null),
};

function safeDecode(p) {
  try {
    return decodeURIComponent(p);
  } catch {
    return p;
  }
}

function parseForm(path, text) {
  const raw = RAW_FORMS[path];
  const exact = raw ? raw(text) : null;
  return exact || decodeForm(text);
}

class SiteApi {
  constructor(ctx) {
    this.ctx = ctx; // { state, recorder, scripts, log }
    this.routes = this.buildRoutes();
  }

  get state() {
    return this.ctx.state;
  }

  buildRoutes() {
    const s = this;
    const exact = {
      '/': () => s.homePage(),
      '/index': () => s.homePage(),
      '/user/UpdatePWD': () => ({ html: page('找回密码', '<h1>找回密码</h1><p>请联系客服找回密码。</p>') }),
      '/app/user/login': (r) => s.login(r),
      '/index/CppIndex': () => s.webLoginReply(),
      '/app/version/getNewFiles': () => ({ json: s.state.newFilesReply() }),
      '/app/version/GetUpdateBag': () => ({ json: s.state.updateBagReply() }),
      '/stream/get-push-stream': (r) => s.pushStream(r),
      '/anchor-sign-log': () => ({ json: { status: 200, data: 'ok' } }),
      '/vesk/add-anchor-flow': (r) => s.withToken(r.form.token, () => ({ json: { status: 200, data: 'ok' } })),
      '/app/user/getroomtitle': (r) => s.withRoom(r.form.token, (a, room) => ({ json: { status: 200, data: { title: room.title } } })),
      '/app/user/alterroomtitle': (r) => s.alterTitle(r),
      '/app/user/getRoomType': (r) => s.withRoom(r.form.token, (a, room) => ({
        json: { status: 200, data: { currId: room.typeId, list: s.state.fixtures.roomTypes } },
      })),
      '/app/user/updateRoomType': (r) => s.updateType(r),
      '/app/user/getroomstream': (r) => s.roomStream(r),
      '/app/room/updatelivestatus': (r) => s.withRoom(r.form.token, (a, room) => {
        room.liveStatus = r.form.live_status === undefined ? null : r.form.live_status;
        return { json: { status: 200, data: 'ok' } };
      }),
      '/app/room/liveveskaddlog': (r) => s.withToken(r.form.token, () => ({ json: { status: 200, data: 'ok' } })),
      '/vesk/get-check-data': () => ({ json: { status: 200, data: s.state.config.checkData } }),
      '/vesk/err-report': () => ({ json: { status: 200, data: 'ok' } }),
      '/app/tvu/gethost': () => ({ json: { status: 200, data: s.state.remoteHost } }),
      '/app/tvu/pushStatus': (r) => s.withToken(r.form.token, () => ({ json: { status: 200, data: 'ok' } })),
      '/app/gift/getList': () => ({ json: { status: 200, data: { list: s.state.fixtures.gifts } } }),
      '/ajax/ajax/ip': (r) => ({ text: r.remoteAddress }),
      '/varnelpush': () => s.scheduler(),
      '/varnelget': () => s.scheduler(),
      '/video/tvs-videos': (r) => s.videoLibraryPage(r.query.token),
      '/index/host-guess-list': (r) => s.guessPage(r.query.token),
    };
    const patterns = [
      [/^\/user\/cpplogin\/(qq|wechat|sina)$/, (r, m) => s.accountPage(m[1])],
      [/^\/app\/Decoration\/list\/id\/([^/]+)$/, (r, m) => s.decorationList(m[1])],
      [/^\/app\/room\/notify\/act\/startbroadcast\/token\/([^/]*)$/, (r, m) => s.startBroadcast(m[1])],
      [/^\/app\/room\/notify\/act\/stopbroadcast\/token\/([^/]*)$/, (r, m) => s.stopBroadcast(m[1])],
      [/^\/app\/room\/notify\/act\/upimg\/token\/([^/]*)$/, (r, m) => s.uploadCover(m[1], r.body)],
      [/^\/room\/chat\/token\/([^/]*)$/, (r, m) => s.chatPage(m[1])],
      [/^\/room\/([0-9]+)$/, (r, m) => s.roomPage(m[1])],
      [/^\/app\/tvschedule\/getpage\/token\/([^/]*)$/, (r, m) => s.libraryPage(m[1])],
      [/^\/app\/tvschedule\/liveanchor\/token\/([^/]*)$/, (r, m) => s.hostLibraryPage(m[1])],
      [/^\/pelago\/selectForKavro\/token\/([^/]*)$/, (r, m) => s.matchTypePage(m[1])],
    ];
    return { exact, patterns };
  }

  async handle(req, res) {
    let body;
    try {
      body = await readBody(req);
    } catch {
      send(res, 413, 'body too large', 'text/plain');
      return;
    }
    const r = this.parse(req, body);
    const rec = this.record(req, r);
    const script = this.ctx.scripts.take(req.method, r.path);
    if (script && (await this.playScript(script, req, res, rec))) return;

    let reply;
    try {
      reply = this.route(r.key, r);
    } catch (e) {
      this.ctx.log(`error in ${r.path}: ${e.stack || e}`);
      reply = { status: 500, json: { status: 500, data: String(e.message || e) } };
    }
    if (!reply) reply = { status: 404, json: { status: 404, data: 'not found' } };
    rec.status = reply.status || 200;
    this.reply(res, reply, isShaped(script) ? script : null);
  }

  parse(req, body) {
    const url = new URL(req.url, 'http://127.0.0.1');
    const key = normPath(url.pathname);
    const text = isUtf8(body) ? body.toString('utf8') : null;
    const binary = /^(image|application\/octet-stream)/.test(req.headers['content-type'] || '');
    const bodyForm = parseForm(key, text !== null && !binary ? text : '');
    return {
      method: req.method,
      path: url.pathname,
      key,
      query: Object.fromEntries(url.searchParams),
      bodyForm,
      form: { ...decodeForm(url.search.slice(1)), ...bodyForm },
      body,
      text,
      remoteAddress: (req.socket.remoteAddress || '').replace(/^::ffff:/, ''),
    };
  }

  record(req, r) {
    return this.ctx.recorder.addRequest({
      service: 'http',
      method: req.method,
      url: req.url,
      path: r.path,
      query: r.query,
      headers: req.headers,
      form: r.bodyForm,
      body: r.text,
      bodyBase64: r.body.toString('base64'),
      bodyLength: r.body.length,
      status: null,
      scripted: false,
    });
  }

  // True when the script answered (or dropped) the request itself; a script
  // with only a hold or a delay lets the normal reply follow.
  async playScript(script, req, res, rec) {
    rec.scripted = true;
    if (script.hold) await this.ctx.scripts.hold(script.path);
    if (script.delayMs) await new Promise((ok) => setTimeout(ok, script.delayMs));
    if (script.drop) {
      rec.status = 'dropped';
      req.socket.destroy();
      return true;
    }
    if (script.status === null && script.body === null) return false;
    rec.status = script.status || 200;
    if (isShaped(script)) sendShaped(res, rec.status, script.body || Buffer.alloc(0), script.contentType, script.headers, script);
    else send(res, rec.status, script.body || Buffer.alloc(0), script.contentType, script.headers);
    return true;
  }

  route(key, r) {
    const h = this.routes.exact[key];
    if (h) return h(r);
    for (const [re, fn] of this.routes.patterns) {
      const m = re.exec(key);
      if (m) return fn(r, m);
    }
    const f = this.state.file(key) || this.state.file(safeDecode(key));
    if (f) return { data: f.data, type: f.type };
    return null;
  }

  reply(res, rep, shape = null) {
    const status = rep.status || 200;
    if (shape && rep.data !== undefined) sendShaped(res, status, rep.data, rep.type || 'application/octet-stream', {}, shape);
    else if (rep.json !== undefined) sendJson(res, status, rep.json);
    else if (rep.html !== undefined) send(res, status, rep.html, 'text/html; charset=utf-8');
    else if (rep.text !== undefined) send(res, status, rep.text, 'text/plain; charset=utf-8');
    else send(res, status, rep.data, rep.type || 'application/octet-stream');
  }

  withToken(token, fn) {
    const a = this.state.accountByToken(token);
    return a ? fn(a) : { json: TOKEN_REFUSED };
  }

  withRoom(token, fn) {
    return this.withToken(token, (a) => fn(a, this.state.room(a.room_num)));
  }

  login(r) {
    const a = this.state.accountByName(r.form.email);
    if (!a || a.password !== r.form.password) return { json: { status: 403, data: '账号或密码错误' } };
    return { json: this.state.loginReply(a) };
  }

  webLoginReply() {
    const a = this.state.accountByName(this.state.config.webLoginAccount);
    const reply = a ? this.state.loginReply(a) : { status: 403, data: '第三方账号未绑定星澜账号' };
    return { html: page('登录成功', escapeHtml(JSON.stringify(reply))) };
  }

  accountPage(provider) {
    const names = { qq: 'QQ', wechat: '微信', sina: '新浪微博' };
    const auto = this.state.config.webLoginAuto;
    const body = `<h1>${names[provider]}账号登录</h1>
<p>授权后将使用绑定的星澜账号登录。</p>
<button id="authorize" onclick="authorize()">授权并登录</button>`;
    const script = `${BRIDGE}
function authorize() {
  callCpp(1, ${JSON.stringify(provider)});
  window.location.href = '/index/CppIndex';
}
${auto ? 'window.onload = function () { setTimeout(authorize, 300); };' : ''}`;
    return { html: page(`${names[provider]}登录`, body, script) };
  }

  homePage() {
    return { html: page('星澜TV', '<h1>星澜TV</h1><p>本地模拟站点。</p>') };
  }

  decorationList(id) {
    const list = this.state.fixtures.lists[id];
    if (!/^[0-9]+$/.test(id) || !list) return { json: { status: 400, data: '分类不存在' } };
    return { json: { status: 200, data: { list } } };
  }

  startBroadcast(token) {
    const a = this.state.accountByToken(token);
    if (!a) return { json: { ret: '0', msg: 'token无效' } };
    const ret = this.state.config.startRet[a.account] || '1';
    if (ret === '1') this.state.room(a.room_num).live = true;
    return { json: { ret } };
  }

  stopBroadcast(token) {
    const a = this.state.accountByToken(token);
    if (!a) return { json: { ret: '0', msg: 'token无效' } };
    this.state.room(a.room_num).live = false;
    return { json: { ret: '1' } };
  }

  uploadCover(token, body) {
    const a = this.state.accountByToken(token);
    if (!a) return { json: TOKEN_REFUSED };
    if (!body.length) return { json: { status: 400, data: '图片为空' } };
    const isJpeg = body.length > 3 && body[0] === 0xff && body[1] === 0xd8;
    this.state.room(a.room_num).cover = { size: body.length, jpeg: isJpeg, time: Date.now() };
    return { json: { status: 200, data: 'ok' } };
  }

  pushStream(r) {
    const a = this.state.accountByToken(r.form.token);
    if (!a) return { json: { status: '403', data: 'token无效，请重新登录' } };
    if (r.form.roomNum !== a.room_num) return { json: { status: '403', data: '房间号与账号不符' } };
    const name = r.form.live === '0' ? `${a.stream_key}_rec` : a.stream_key;
    return { json: { status: '200', data: { push_url: this.state.pushUrl(), our_stream_name: name } } };
  }

  alterTitle(r) {
    return this.withRoom(r.form.token, (a, room) => {
      if (r.form.roomTitle === undefined) return { json: { status: 400, data: '标题不能为空' } };
      room.title = r.form.roomTitle;
      return { json: { status: 200, data: '修改成功' } };
    });
  }

  updateType(r) {
    return this.withRoom(r.form.token, (a, room) => {
      const t = this.state.fixtures.roomTypes.find((x) => x.pId === String(r.form.id));
      if (!t) return { json: { status: 400, data: '赛事类型不存在' } };
      room.typeId = Number(t.pId);
      return { json: { status: 200, data: '修改成功' } };
    });
  }

  roomStream(r) {
    const a = this.state.fixtures.accounts.find((x) => x.room_num === r.form.roomNum);
    if (!a) return { json: { status: '404', data: '房间不存在' } };
    const url = this.state.pushUrl();
    return {
      json: {
        status: '200',
        data: { rtmp: url, stream_key: a.stream_key, record_rtmp: url, record_stream_key: `${a.stream_key}_rec` },
      },
    };
  }

  scheduler() {
    const sug = this.state.config.sug;
    return { json: { sug: sug ? [sug] : [] } };
  }

  roomPage(num) {
    const room = this.state.room(num);
    if (!room) return null;
    return { html: page(room.title, `<h1>${escapeHtml(room.title)}</h1><p>房间号 ${escapeHtml(num)}</p>`) };
  }

  chatPage(token) {
    const a = this.state.accountByToken(token);
    if (!a) return { status: 403, html: page('聊天室', '<p>token无效，请重新登录</p>') };
    // The page tells the program the room's viewer count, as the site's chat does.
    const viewers = JSON.stringify(String(this.state.config.chatViewers));
    return {
      html: page('聊天室', `<h1>${escapeHtml(a.user_name)}的聊天室</h1><div id="chat"></div>`,
        `${BRIDGE}\nwindow.addEventListener('load', function () { callCpp(0, ${viewers}); });`),
    };
  }

  // Match types of the library host: each type offers its live game as a stream.
  matchTypePage(token) {
    if (!this.state.accountByToken(token)) return { status: 403, html: page('赛事类型', '<p>token无效，请重新登录</p>') };
    const base = this.state.pushUrl();
    const picks = this.state.fixtures.roomTypes.map((t) => [1, `${t.pName}直播`, {
      type: 'live', url: `${base}/match${t.pId}`, time: '', title: `${t.pName}直播`, opt: '0',
    }]);
    return { html: this.pickPage('赛事类型', picks) };
  }

  // Recorded videos of the video host: played at once (opt "0") or queued ("1").
  videoLibraryPage(token) {
    if (!this.state.accountByToken(token)) return { status: 403, html: page('点播库', '<p>token无效，请重新登录</p>') };
    const picks = [
      [4, '决赛回放', { type: 'vod', url: 'replay/2016/final.mp4', time: '01:32:10', title: '决赛回放', opt: '0' }],
      [4, '集锦(加入列表)', { type: 'vod', url: 'replay/2016/best.mp4', time: '00:12:45', title: '集锦', opt: '1' }],
    ];
    return { html: this.pickPage('点播库', picks) };
  }

  // The room's open guesses, opened in the user's own web browser.
  guessPage(token) {
    const a = this.state.accountByToken(token || '');
    if (!a) return { status: 403, html: page('竞猜', '<p>token无效，请重新登录</p>') };
    return { html: page('竞猜', `<h1>${escapeHtml(a.user_name)}的房间：未结算的竞猜</h1><ul><li>上半场进球数 大/小</li></ul>`) };
  }

  // Live library: each button reports a pick through the page bridge (codes
  // 1 live stream, 4 video on demand).
  libraryPage(token) {
    if (!this.state.accountByToken(token)) return { status: 403, html: page('直播库', '<p>token无效，请重新登录</p>') };
    const base = this.state.pushUrl();
    const picks = [
      [1, '官方直播一', { type: 'live', url: `${base}/official1`, time: '', title: '官方直播一', opt: '0' }],
      [1, '官方直播二(画中画)', { type: 'live', url: `${base}/official2`, time: '', title: '官方直播二', opt: '1' }],
      [4, '精彩回放', { type: 'vod', url: 'replay/2016/final.mp4', time: '', title: '精彩回放', opt: '0' }],
    ];
    return { html: this.pickPage('直播库', picks) };
  }

  hostLibraryPage(token) {
    if (!this.state.accountByToken(token)) return { status: 403, html: page('主播库', '<p>token无效，请重新登录</p>') };
    const picks = this.state.fixtures.accounts.map((a) => [3, a.user_name, {
      stream: `${this.state.pushUrl()}/${a.stream_key}`, roomId: a.room_num, userName: a.user_name,
    }]);
    return { html: this.pickPage('主播库', picks) };
  }

  pickPage(title, picks) {
    const buttons = picks.map(([code, label, obj], i) =>
      `<button id="pick${i}" onclick='callCpp(${code}, ${escapeHtml(JSON.stringify(JSON.stringify(obj)))})'>${escapeHtml(label)}</button>`);
    return page(title, `<h1>${title}</h1>${buttons.join('\n')}`, BRIDGE);
  }
}

module.exports = { SiteApi };
