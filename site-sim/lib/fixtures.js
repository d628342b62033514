'use strict';
// Fixture data of the simulated site: accounts, rooms, decoration lists with
// their packs and thumbnails, gifts, pictures and the logo pack. Everything is
// generated here at start; nothing binary lives in the repository.

const crypto = require('crypto');
const { png, jpeg, wav, zip, md5Hex } = require('./media');

const APP_VERSION = '2.2.1.1';

// Colours in pack descriptors are JSON integers that fit a signed 32-bit int:
// -1 is 0xFFFFFFFF (opaque white), -256 is 0xFFFFFF00 (opaque yellow).
const WHITE = -1;
const YELLOW = -256;

const ACCOUNTS = [
  {
    account: 'host1', password: 'pass1', user_id: '501', user_name: '星澜主播一号',
    room_num: '10001', room_level: '0', user_is_hoster: '1',
  },
  {
    account: 'official1', password: 'pass1', user_id: '502', user_name: '星澜官方直播',
    room_num: '10002', room_level: '1', user_is_hoster: '1',
  },
  {
    account: 'viewer1', password: 'pass1', user_id: '503', user_name: '普通用户',
    room_num: '10003', room_level: '0', user_is_hoster: '0',
  },
];

const ROOM_TYPES = [
  { pId: '1', pName: '足球' },
  { pId: '2', pName: '篮球' },
  { pId: '12', pName: '电竞' },
  { pId: '15', pName: '综合' },
];

const GIFTS = [
  { gid: '1', gname: '鲜花', gpic: 'flower' },
  { gid: '2', gname: '掌声', gpic: 'clap' },
  { gid: 3, gname: '火箭', gpic: 'rocket' }, // numeric id: the list allows both
];

// Decoration categories 1 to 10: folder name and items [id, title].
const CATEGORIES = {
  1: { kind: 'logo', items: [[1, '星澜直播'], [2, '星澜TV'], [3, '赛事LOGO']] },
  2: { kind: 'textback', items: [[11, '蓝色横幅'], [12, '红色横幅']] },
  3: { kind: 'animator', items: [[21, '闪光文字'], [22, '滚动字幕']] },
  4: { kind: 'station', items: [[31, '星澜台标']] },
  5: { kind: 'sound', items: [[41, '掌声'], [42, '欢呼'], [43, '口哨']] },
  6: { kind: 'backanimator', items: [[51, '金色飘带'], [52, '火焰']] },
  7: { kind: 'textscore', items: [[61, '足球比分'], [62, '篮球比分']] },
  8: { kind: 'standby', items: [[71, '稍后回来'], [72, '中场休息']] },
  9: { kind: 'atmosphere', items: [[81, '烟花'], [82, '彩带']] },
  10: { kind: 'cameborder', items: [[91, '金色边框'], [92, '简约边框']] },
};

function tokenFor(account) {
  return crypto.createHash('sha1').update(`token:${account}`).digest('hex').slice(0, 24);
}

function streamKeyFor(room) {
  return `room${room}_${crypto.createHash('sha1').update(`key:${room}`).digest('hex').slice(0, 8)}`;
}

function colourFor(n) {
  const h = crypto.createHash('md5').update(String(n)).digest();
  return [h[0], h[1], h[2], 255];
}

function frames(folder, count, w, h, seed) {
  const out = [];
  for (let i = 0; i < count; i++) {
    out.push({ name: `${folder}${String(i).padStart(3, '0')}.png`, data: png(w, h, colourFor(seed + i), colourFor(seed + i + 100)) });
  }
  return out;
}

function json(obj) {
  return Buffer.from(JSON.stringify(obj, null, 2), 'utf8');
}

function animationJson(seed) {
  return {
    animationWidth: 400,
    animationHeight: 80,
    animatonThumbnail: 'thumb.png',
    hasBeginAnimation: true,
    beginAnimation: { animationDuraion: 1000, pngFilePath: 'begin' },
    hasMiddleAnimation: true,
    middleAnimation: {
      animationDuraion: 8000,
      hasFrontAnimation: true,
      frontAnimation: { frameDuration: 40, pngFilePath: 'front' },
      hasBackAnimation: seed % 2 === 1,
      backAnimation: { frameDuration: 80, pngFilePath: 'back' },
    },
    hasEndAnimation: true,
    endAnimation: { animationDuraion: 1000, pngFilePath: 'end' },
    hasText: true,
    text: { font: '微软雅黑', fontSize: 28, fontColor: seed % 2 ? WHITE : YELLOW, x: 60, y: 20, cx: 280, cy: 40 },
  };
}

function textItem(hastext, x, align, cx = 120) {
  return { hastext, font: '微软雅黑', fontSize: 24, fontColor: WHITE, fontAlign: align, x, y: 10, cx, cy: 40 };
}

// Pack entries (names relative to the pack folder) per category.
function packEntries(kind, id) {
  switch (kind) {
    case 'logo':
      return [{ name: 'logo.png', data: png(120, 48, colourFor(id)) }];
    case 'textback':
      return [
        { name: 'head.png', data: png(20, 40, colourFor(id)) },
        { name: 'body.png', data: png(60, 40, colourFor(id + 1)) },
        { name: 'rear.png', data: png(20, 40, colourFor(id + 2)) },
      ];
    case 'animator':
    case 'backanimator':
      return [
        { name: 'animation.json', data: json(animationJson(id)), deflate: true },
        { name: 'thumb.png', data: png(40, 24, colourFor(id)) },
        { name: 'begin/' }, ...frames('begin/', 3, 400, 80, id),
        { name: 'front/' }, ...frames('front/', 4, 400, 80, id + 10),
        { name: 'back/' }, ...frames('back/', 2, 400, 80, id + 20),
        { name: 'end/' }, ...frames('end/', 3, 400, 80, id + 30),
      ];
    case 'station':
      return frames('', 4, 64, 64, id);
    case 'textscore':
      return [
        {
          name: 'textscore.json',
          deflate: true,
          data: json({
            textscoreX: 100, textscoreY: 20, textscoreWidth: 400, textscoreHeight: 60,
            textscorePath: 'bg.png',
            // Two team names and their two scores between them, all inside the board.
            textscore01: textItem(true, 10, 0),
            textscore02: textItem(true, 270, 2),
            textscore03: textItem(true, 140, 1, 55),
            textscore04: textItem(true, 205, 1, 55),
            textscore05: textItem(false, 0, 0),
          }),
        },
        { name: 'bg.png', data: png(400, 60, colourFor(id)) },
      ];
    case 'standby':
      return [{ name: 'standbypicture.jpg', data: jpeg(320, 180, colourFor(id)) }];
    case 'atmosphere': {
      const voice = id % 2 === 1;
      return [
        {
          name: 'atmosphere.json',
          deflate: true,
          data: json({
            atmosphereX: voice ? 0 : 100,
            atmosphereY: voice ? 0 : 50,
            atmosphereWidth: voice ? 0 : 640,
            atmosphereHeight: voice ? 0 : 360,
            animatonThumbnail: 'thumb.png',
            hasVoice: voice,
            voiceFileName: voice ? 'voice.wav' : '',
            hasAtmosphere: true,
            backAtmosphere: { atmosphereDuraion: 3000, frameDuration: 40, pngFilePath: 'frames' },
          }),
        },
        { name: 'thumb.png', data: png(40, 24, colourFor(id)) },
        ...(voice ? [{ name: 'voice.wav', data: wav(300, 660) }] : []),
        { name: 'frames/' }, ...frames('frames/', 4, 160, 90, id),
      ];
    }
    case 'cameborder':
      return [
        {
          name: 'border.json',
          deflate: true,
          data: json({ borderLeft: 8, borderTop: 6, borderRight: 8, borderBottom: 6, pngFilePath: 'border.png' }),
        },
        { name: 'border.png', data: png(320, 180, colourFor(id), [0, 0, 0, 0]) },
      ];
    default:
      return [];
  }
}

// files: Map site path -> {data, type}
function addFile(files, path, data, type) {
  files.set(path, { data, type });
  return path;
}

function buildDecorations(files) {
  const lists = {};
  for (const [cat, def] of Object.entries(CATEGORIES)) {
    const items = [];
    for (const [id, title] of def.items) {
      const base = `/decoration/${cat}/${id}`;
      if (def.kind === 'sound') {
        const audio = wav(250, 300 + id * 10);
        items.push({ id, title, audio: addFile(files, `${base}/sound.wav`, audio, 'audio/wav'), audio_code: md5Hex(audio) });
        continue;
      }
      const thumb = png(40, 24, colourFor(id));
      const pack = zip(packEntries(def.kind, id));
      items.push({
        id,
        title,
        thumb: addFile(files, `${base}/thumb.png`, thumb, 'image/png'),
        thumb_code: md5Hex(thumb),
        img_zip: addFile(files, `${base}/pack.zip`, pack, 'application/zip'),
        check_code: md5Hex(pack),
      });
    }
    lists[cat] = items;
  }
  return lists;
}

function build() {
  const files = new Map();
  const lists = buildDecorations(files);

  // The official logo pack: picture frames that also serve as the default
  // station animation. Stored entries only, so its digest never changes.
  const logoPack = zip(frames('', 3, 120, 48, 900));
  addFile(files, '/download/KavroPlusLogo.zip', logoPack, 'application/zip');

  for (const g of GIFTS) addFile(files, `/images/gift/${g.gpic}.png`, png(32, 32, colourFor(`gift${g.gpic}`)), 'image/png');
  addFile(files, '/images/zs/zsb.png', png(300, 40, [20, 60, 160, 230]), 'image/png');
  addFile(files, '/images/zs/afaf.png', png(700, 50, [0, 0, 0, 160]), 'image/png');
  addFile(files, '/images/remote/logo1.png', png(100, 60, [230, 40, 40, 255]), 'image/png');
  addFile(files, '/images/remote/logo2.png', png(100, 60, [40, 200, 60, 255]), 'image/png');

  const accounts = ACCOUNTS.map((a) => {
    const img = `/images/user/${a.account}.jpg`;
    addFile(files, img, jpeg(96, 96, colourFor(a.account)), 'image/jpeg');
    return {
      ...a,
      user_token: tokenFor(a.account),
      stream_key: streamKeyFor(a.room_num),
      user_img: img,
      room_url: `/room/${a.room_num}`,
    };
  });

  const rooms = {};
  for (const a of accounts) {
    rooms[a.room_num] = { room: a.room_num, owner: a.account, title: `${a.user_name}的直播间`, typeId: a.room_level === '1' ? 1 : 12 };
  }

  return {
    appVersion: APP_VERSION,
    files,
    lists,
    logoPackMd5: md5Hex(logoPack),
    accounts,
    rooms,
    roomTypes: ROOM_TYPES,
    gifts: GIFTS,
  };
}

module.exports = { build, CATEGORIES, tokenFor };
