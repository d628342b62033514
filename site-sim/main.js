#!/usr/bin/env node
'use strict';
// Local stand-in for the streaming site, its room-event service and its
// remote-control service, with a control API for tests. Binds 127.0.0.1 only.
//
//   node main.js [--http PORT] [--events PORT] [--remote PORT] [--control PORT]
//                [--rtmp PORT] [--data DIR] [--verbose]
//
// Port 0 picks a free port. Once listening, one JSON line with the ports goes
// to stdout. SIGTERM or SIGINT closes everything and exits with 0.

const fs = require('fs');
const http = require('http');
const net = require('net');
const path = require('path');

const fixtures = require('./lib/fixtures');
const { SiteState } = require('./lib/state');
const { Recorder, Scripts } = require('./lib/recorder');
const { SiteApi } = require('./lib/site');
const { RoomEvents, RemoteControl } = require('./lib/sockets');
const { ControlApi } = require('./lib/control');

const HOST = '127.0.0.1';
const DEFAULT_PORTS = { http: 18080, events: 8082, remote: 18083, control: 18090, rtmp: 1935 };

function usage(msg) {
  process.stderr.write(`${msg}\nusage: node main.js [--http P] [--events P] [--remote P] [--control P] [--rtmp P] [--data DIR] [--verbose]\n`);
  process.exit(2);
}

function parseArgs(argv) {
  const opts = { ports: { ...DEFAULT_PORTS }, data: null, verbose: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const name = a.replace(/^--/, '');
    if (a === '--verbose') opts.verbose = true;
    else if (a === '--data') {
      if (i + 1 >= argv.length) usage('--data needs a folder');
      opts.data = argv[++i];
    } else if (a.startsWith('--') && Object.prototype.hasOwnProperty.call(DEFAULT_PORTS, name)) {
      const v = Number(argv[++i]);
      if (!Number.isInteger(v) || v < 0 || v > 65535) usage(`bad port for ${a}`);
      opts.ports[name] = v;
    } else usage(`unknown argument ${a}`);
  }
  return opts;
}

function listen(server, port) {
  return new Promise((ok, fail) => {
    server.once('error', fail);
    server.listen(port, HOST, () => {
      server.removeListener('error', fail);
      ok(server.address().port);
    });
  });
}

// The RTMP port is only handed out in push addresses; 0 still means "a free
// one", found by binding and releasing it.
async function resolveRtmpPort(port) {
  if (port !== 0) return port;
  const s = net.createServer();
  const p = await listen(s, 0);
  await new Promise((ok) => s.close(ok));
  return p;
}

function writeFixtures(dir, files) {
  const root = path.resolve(dir);
  for (const [p, f] of files) {
    const target = path.join(root, ...p.split('/').filter(Boolean));
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.writeFileSync(target, f.data);
  }
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const log = (m) => process.stderr.write(`site-sim: ${m}\n`);
  const fx = fixtures.build();
  if (opts.data) writeFixtures(opts.data, fx.files);

  const ports = { ...opts.ports };
  const state = new SiteState(fx, ports);
  const recorder = new Recorder();
  const scripts = new Scripts();
  const ctx = { state, recorder, scripts, log };

  const site = new SiteApi(ctx);
  // Pages under test load addresses with queries of tens of kilobytes (Node's own
  // limit is 16 KB of headers).
  const httpServer = http.createServer({ maxHeaderSize: 256 * 1024 }, (req, res) => {
    if (opts.verbose) log(`${req.method} ${req.url}`);
    site.handle(req, res).catch((e) => {
      log(`request failed: ${e.stack || e}`);
      if (!res.headersSent) res.writeHead(500);
      res.end();
    });
  });
  const notFound = (req, res) => {
    if (req.url.startsWith('/socket.io')) return; // socket.io answers these itself
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('not found');
  };
  const eventsServer = http.createServer(notFound);
  const remoteServer = http.createServer(notFound);
  const events = new RoomEvents(eventsServer, ctx);
  const remote = new RemoteControl(remoteServer, ctx);
  const control = new ControlApi({ ...ctx, events, remote });
  const controlServer = http.createServer((req, res) => control.handle(req, res));

  ports.http = await listen(httpServer, ports.http);
  ports.events = await listen(eventsServer, ports.events);
  ports.remote = await listen(remoteServer, ports.remote);
  ports.control = await listen(controlServer, ports.control);
  ports.rtmp = await resolveRtmpPort(ports.rtmp);

  let stopping = false;
  const stop = async () => {
    if (stopping) return;
    stopping = true;
    // Idle keep-alive connections would hold the close back; a last bound
    // makes sure the program ends even if a peer lingers.
    setTimeout(() => process.exit(0), 3000).unref();
    const closing = [events.close(), remote.close()];
    for (const s of [httpServer, controlServer]) s.close();
    for (const s of [httpServer, controlServer, eventsServer, remoteServer]) s.closeAllConnections();
    await Promise.all(closing);
    process.exit(0);
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);

  process.stdout.write(`${JSON.stringify(ports)}\n`);
}

main().catch((e) => {
  process.stderr.write(`site-sim: ${e.stack || e}\n`);
  process.exit(1);
});
