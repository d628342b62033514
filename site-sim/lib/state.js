'use strict';
// Mutable state of the simulated site: what the control API can change and
// what /reset puts back.

const { md5Hex, zip } = require('./media');

const DEFAULT_UPDATE_VERSION = '2.2.1.2';
const DEFAULT_UPDATER_VERSION = '1.0.0.2';

function defaultConfig() {
  return {
    // Scheduler answer of /varnelpush and /varnelget; null gives an empty "sug".
    sug: '127.0.0.1',
    // Settings reply of /vesk/get-check-data.
    checkData: {
      bMonitorFreezingPic: true,
      nMonitorTime: 60000,
      nSampleNum: 4,
      xMonitorPointNum: 8,
      yMonitorPointNum: 8,
      fHStartPos: 0.25,
      fHEndPos: 0.75,
      fVStartPos: 0.25,
      fVEndPos: 0.75,
      fSamePercent: 0.8,
    },
    // Answer to "get playtime": null values are computed (seconds since the
    // socket's login, and 4 hours minus that).
    playtime: null,
    remaintime: null,
    // Account whose login reply the account pages deliver, and whether the
    // account page goes on to the reply page by itself.
    webLoginAccount: 'host1',
    webLoginAuto: true,
    // "ret" of the start notification per account (default "1").
    startRet: {},
    // Viewer count that the chat page reports to the program.
    chatViewers: '12345',
    // Push address handed out instead of the one on the rtmp port (null: that one),
    // so a test can point the programs at an RTMP server of its own.
    pushUrl: null,
  };
}

function fileEntries(list) {
  return (list || []).map((f) => ({
    name: f.fname !== undefined ? f.fname : f.name,
    data: f.base64 !== undefined ? Buffer.from(f.base64, 'base64') : Buffer.from(f.text || '', 'utf8'),
  }));
}

class SiteState {
  constructor(fixtures, ports) {
    this.fixtures = fixtures;
    this.ports = ports;
    this.extraFiles = new Map();
    this.reset();
  }

  reset() {
    this.config = defaultConfig();
    this.rooms = JSON.parse(JSON.stringify(this.fixtures.rooms));
    for (const r of Object.values(this.rooms)) {
      r.live = false;
      r.liveStatus = null;
      r.cover = null;
    }
    this.extraFiles.clear();
    this.update = { available: false, updater: false };
  }

  get socketUrl() {
    return `http://127.0.0.1:${this.ports.events}`;
  }

  get remoteHost() {
    return `http://127.0.0.1:${this.ports.remote}`;
  }

  pushUrl() {
    if (this.config.pushUrl) return this.config.pushUrl;
    return `rtmp://127.0.0.1:${this.ports.rtmp}/live`;
  }

  accountByName(name) {
    return this.fixtures.accounts.find((a) => a.account === name) || null;
  }

  accountByToken(token) {
    if (!token) return null;
    return this.fixtures.accounts.find((a) => a.user_token === token) || null;
  }

  room(num) {
    return Object.prototype.hasOwnProperty.call(this.rooms, String(num)) ? this.rooms[String(num)] : null;
  }

  file(path) {
    return this.extraFiles.get(path) || this.fixtures.files.get(path) || null;
  }

  putFile(path, data, type) {
    this.extraFiles.set(path, { data, type: type || 'application/octet-stream' });
  }

  // The login reply (LoginReply) of an account.
  loginReply(a) {
    return {
      status: 200,
      data: {
        user_token: a.user_token,
        rtmp: this.pushUrl(),
        user_name: a.user_name,
        user_img: a.user_img,
        stream_key: a.stream_key,
        room_num: a.room_num,
        user_id: a.user_id,
        room_url: a.room_url,
        socketUrl: this.socketUrl,
        room_level: a.room_level,
        user_is_hoster: a.user_is_hoster,
      },
    };
  }

  // Switches the version replies. Files of the new version are served under
  // "/soft/c/" + version + fname, the updater package under
  // "/soft/c/bag/" + vnum + ".zip".
  setUpdate(body) {
    const version = body.version || DEFAULT_UPDATE_VERSION;
    const updaterVersion = body.updaterVersion || DEFAULT_UPDATER_VERSION;
    const files = fileEntries(body.files || [
      { fname: '/KavroTVPlus.version', text: `${version}\n` },
      { fname: '/docs/update-notes.txt', text: `星澜助手 ${version} 更新说明\n` },
    ]);
    const bag = fileEntries(body.updaterFiles || [
      { name: 'Updater.version', text: `${updaterVersion}\n` },
      { name: 'readme.txt', text: 'updater package\n' },
    ]);
    for (const f of files) {
      if (!f.name.startsWith('/')) throw new Error(`fname must begin with "/": ${f.name}`);
      this.putFile(`/soft/c/${version}${f.name}`, f.data);
    }
    const bagZip = zip(bag.map((f) => ({ name: f.name, data: f.data })));
    this.putFile(`/soft/c/bag/${updaterVersion}.zip`, bagZip, 'application/zip');
    this.update = {
      available: body.available !== false,
      updater: !!body.updater,
      force: !!body.force,
      version,
      updaterVersion,
      ucontent: body.ucontent || `新版本 ${version}`,
      files: files.map((f) => ({ fname: f.name, fkey: md5Hex(f.data), size: f.data.length })),
      bagMd5: md5Hex(bagZip),
    };
    return this.update;
  }

  newFilesReply() {
    const u = this.update;
    if (!u.available) return { status: 200, data: null };
    return {
      status: 200,
      data: {
        ucontent: u.ucontent,
        isforce: u.force ? '1' : '0',
        version: u.version,
        files: u.files.map((f) => ({ fname: f.fname, fkey: f.fkey })),
      },
    };
  }

  updateBagReply() {
    const u = this.update;
    if (!u.updater) return { status: 200, data: null };
    return { status: 200, data: [{ vnum: u.updaterVersion, content: `更新程序 ${u.updaterVersion}` }] };
  }

  summary() {
    return {
      ports: this.ports,
      socketUrl: this.socketUrl,
      remoteHost: this.remoteHost,
      pushUrl: this.pushUrl(),
      appVersion: this.fixtures.appVersion,
      logoPackMd5: this.fixtures.logoPackMd5,
      accounts: this.fixtures.accounts.map((a) => ({
        account: a.account,
        password: a.password,
        token: a.user_token,
        room: a.room_num,
        streamKey: a.stream_key,
        official: a.room_level === '1',
        hoster: a.user_is_hoster === '1',
      })),
      rooms: this.rooms,
      update: this.update,
      config: this.config,
      decorationCategories: Object.fromEntries(Object.entries(this.fixtures.lists).map(([k, v]) => [k, v.length])),
    };
  }
}

module.exports = { SiteState };
