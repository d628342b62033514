'use strict';
// Starts main.js as a child process on free ports and talks to it.

const { spawn } = require('child_process');
const path = require('path');
const readline = require('readline');

const MAIN = path.join(__dirname, '..', 'main.js');

function startSim(extraArgs = []) {
  const args = [MAIN, '--http', '0', '--events', '0', '--remote', '0', '--control', '0', '--rtmp', '0', ...extraArgs];
  const proc = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  return new Promise((resolve, reject) => {
    const rl = readline.createInterface({ input: proc.stdout });
    const timer = setTimeout(() => reject(new Error(`site-sim did not start: ${stderr}`)), 10000);
    proc.once('exit', (code) => reject(new Error(`site-sim exited with ${code}: ${stderr}`)));
    rl.once('line', (line) => {
      clearTimeout(timer);
      const ports = JSON.parse(line);
      const exited = new Promise((ok) => proc.once('exit', (code, signal) => ok({ code, signal })));
      resolve(new Sim(proc, ports, exited, line));
    });
  });
}

class Sim {
  constructor(proc, ports, exited, line) {
    this.proc = proc;
    this.ports = ports;
    this.exited = exited;
    this.line = line;
  }

  url(p) {
    return `http://127.0.0.1:${this.ports.http}${p}`;
  }

  // POST with a form body when `form` is given (a string is sent as it is),
  // else GET. Returns {status, text, json, buffer}.
  async site(p, form, extra = {}) {
    const init = { ...extra };
    if (form !== undefined) {
      init.method = 'POST';
      init.headers = { 'Content-Type': 'application/x-www-form-urlencoded', ...(extra.headers || {}) };
      init.body = typeof form === 'string' || Buffer.isBuffer(form) ? form : new URLSearchParams(form).toString();
    }
    const res = await fetch(this.url(p), init);
    const buffer = Buffer.from(await res.arrayBuffer());
    const text = buffer.toString('utf8');
    let json = null;
    try {
      json = JSON.parse(text);
    } catch {
      json = null;
    }
    return { status: res.status, text, json, buffer, type: res.headers.get('content-type') };
  }

  async control(method, p, body) {
    const res = await fetch(`http://127.0.0.1:${this.ports.control}${p}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: res.status, json: await res.json() };
  }

  async state() {
    return (await this.control('GET', '/state')).json;
  }

  async account(name) {
    return (await this.state()).accounts.find((a) => a.account === name);
  }

  async stop() {
    if (this.proc.exitCode === null && this.proc.signalCode === null) this.proc.kill('SIGTERM');
    return this.exited;
  }
}

// Resolves with the first event `name` the emitter gives, or rejects after ms.
function once(emitter, name, ms = 5000) {
  return new Promise((ok, fail) => {
    const t = setTimeout(() => fail(new Error(`no "${name}" within ${ms} ms`)), ms);
    emitter.once(name, (...args) => {
      clearTimeout(t);
      ok(args);
    });
  });
}

// Polls fn until it returns a truthy value.
async function until(fn, ms = 5000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((ok) => setTimeout(ok, 25));
  }
}

module.exports = { startSim, once, until };
