'use strict';

const MAX_BODY = 32 * 1024 * 1024;

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on('data', (c) => {
      size += c.length;
      if (size > MAX_BODY) {
        reject(new Error('body too large'));
        req.destroy();
        return;
      }
      chunks.push(c);
    });
    req.on('end', () => resolve(Buffer.concat(chunks)));
    req.on('error', reject);
  });
}

// Form fields of a body (or query) as an object; the last value of a repeated
// key wins. Bodies the clients send unencoded still decode as far as they can.
function decodeForm(text) {
  const out = {};
  for (const [k, v] of new URLSearchParams(text)) out[k] = v;
  return out;
}

function isUtf8(buf) {
  try {
    new TextDecoder('utf-8', { fatal: true }).decode(buf);
    return true;
  } catch {
    return false;
  }
}

function send(res, status, body, type, headers = {}) {
  const data = Buffer.isBuffer(body) ? body : Buffer.from(String(body), 'utf8');
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': data.length, ...headers });
  res.end(data);
}

// Like send, but shaped: with trickleBytesPerSec the body goes out in small
// pieces at about that rate; with trickleBytes and trickleEveryMs it goes out n
// bytes every t ms, the first piece at once; with cutAfterBytes the full length is announced and
// the connection closes after that many body bytes.
function sendShaped(res, status, body, type, headers, shape) {
  const data = Buffer.isBuffer(body) ? body : Buffer.from(String(body), 'utf8');
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': data.length, ...headers });
  const cut = shape.cutAfterBytes >= 0 ? Math.min(shape.cutAfterBytes, data.length) : data.length;
  const rate = shape.trickleBytesPerSec > 0 ? shape.trickleBytesPerSec : 0;
  const fixed = shape.trickleBytes > 0 && shape.trickleEveryMs > 0;
  const finish = () => {
    if (cut < data.length) res.write(data.subarray(0, 0), () => res.socket && res.socket.destroy());
    else res.end();
  };
  if (!rate && !fixed) {
    if (cut > 0) res.write(data.subarray(0, cut));
    finish();
    return;
  }
  const tickMs = fixed ? shape.trickleEveryMs : 50;
  const piece = fixed ? shape.trickleBytes : Math.max(1, Math.round((rate * tickMs) / 1000));
  let sent = 0;
  let timer = null;
  const tick = () => {
    if (res.destroyed || (res.socket && res.socket.destroyed)) {
      clearInterval(timer);
      return;
    }
    const end = Math.min(cut, sent + piece);
    if (end > sent) res.write(data.subarray(sent, end));
    sent = end;
    if (sent >= cut) {
      clearInterval(timer);
      finish();
    }
  };
  timer = setInterval(tick, tickMs);
  if (fixed) tick();
  res.on('close', () => clearInterval(timer));
}

function isShaped(script) {
  return !!script && (script.cutAfterBytes >= 0 || script.trickleBytesPerSec > 0 || script.trickleBytes > 0);
}

function sendJson(res, status, obj) {
  send(res, status, JSON.stringify(obj), 'application/json; charset=utf-8');
}

// "/a/b/" and "/a/b" name the same resource.
function normPath(p) {
  return p.length > 1 && p.endsWith('/') ? p.replace(/\/+$/, '') || '/' : p;
}

function escapeHtml(s) {
  return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

module.exports = { readBody, decodeForm, isUtf8, send, sendShaped, isShaped, sendJson, escapeHtml, normPath };
