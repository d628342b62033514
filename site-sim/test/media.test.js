'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('zlib');
const { png, jpeg, wav, zip, unzip, crc32 } = require('../lib/media');

function chunks(buf) {
  const out = [];
  let p = 8;
  while (p < buf.length) {
    const len = buf.readUInt32BE(p);
    const type = buf.toString('ascii', p + 4, p + 8);
    const data = buf.subarray(p + 8, p + 8 + len);
    out.push({ type, data, crcOk: crc32(buf.subarray(p + 4, p + 8 + len)) === buf.readUInt32BE(p + 8 + len) });
    p += 12 + len;
  }
  return out;
}

test('crc32 matches the published check value', () => {
  assert.equal(crc32(Buffer.from('123456789')), 0xcbf43926);
});

test('PNG: valid chunks and the pixels asked for, across several stored blocks', () => {
  for (const [w, h] of [[1, 1], [5, 3], [200, 100]]) {
    const buf = png(w, h, [10, 20, 30, 255], [1, 2, 3, 4]);
    const cs = chunks(buf);
    assert.deepEqual(cs.map((c) => c.type), ['IHDR', 'IDAT', 'IEND']);
    assert.ok(cs.every((c) => c.crcOk));
    assert.equal(cs[0].data.readUInt32BE(0), w);
    assert.equal(cs[0].data.readUInt32BE(4), h);
    const raw = zlib.inflateSync(cs[1].data); // also checks the Adler-32
    assert.equal(raw.length, h * (1 + w * 4));
    assert.deepEqual([...raw.subarray(1, 5)], [10, 20, 30, 255]);
    if (w > 1) assert.deepEqual([...raw.subarray(1 + (w - 1) * 4, 1 + w * 4)], [1, 2, 3, 4]);
  }
});

test('JPEG: baseline frame of the asked size between SOI and EOI', () => {
  const buf = jpeg(17, 9, [255, 0, 0]);
  assert.equal(buf.readUInt16BE(0), 0xffd8);
  assert.equal(buf.readUInt16BE(buf.length - 2), 0xffd9);
  const sof = buf.indexOf(Buffer.from([0xff, 0xc0]));
  assert.ok(sof > 0);
  assert.equal(buf.readUInt16BE(sof + 5), 9);
  assert.equal(buf.readUInt16BE(sof + 7), 17);
});

test('WAV: RIFF header consistent with the data', () => {
  const buf = wav(100, 440, 8000);
  assert.equal(buf.toString('ascii', 0, 4), 'RIFF');
  assert.equal(buf.readUInt32LE(4), buf.length - 8);
  assert.equal(buf.readUInt32LE(40), 1600);
});

test('zip: stored, deflated and folder entries read back with their CRCs; output is reproducible', () => {
  const entries = [
    { name: 'dir/' },
    { name: 'dir/a.bin', data: Buffer.from([0, 1, 2, 3]) },
    { name: '说明.json', data: Buffer.from('{"a":"b"}'.repeat(50)), deflate: true },
  ];
  const a = zip(entries);
  assert.deepEqual(a, zip(entries));
  const back = unzip(a);
  assert.deepEqual(back.map((e) => e.name), ['dir/', 'dir/a.bin', '说明.json']);
  assert.deepEqual([...back[1].data], [0, 1, 2, 3]);
  assert.equal(back[2].data.toString(), '{"a":"b"}'.repeat(50));
  assert.throws(() => unzip(Buffer.from('not a zip')));
});
