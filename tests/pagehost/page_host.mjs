#!/usr/bin/env node
// page_host.mjs: runs the real-page host until it is told to stop (SIGTERM, SIGINT or the end of
// standard input when --until-stdin-closes is given).
//   --port N             listen there (default: any free port)
//   --address-file F     write "127.0.0.1:port" there once listening (also printed on stdout)
//   --log F              every protocol line, both ways, with its connection number
//   --screenshot F       save the first page that loads a real document as PNG, once
//   --screenshot-delay MS  wait this long after its load before the picture (default 500)
import { writeFileSync } from 'node:fs';
import { PageHost } from './host.mjs';

const args = process.argv.slice(2);
const option = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};

const host = await PageHost.start({
  port: Number(option('--port') || 0),
  log: option('--log'),
  screenshot: option('--screenshot'),
  screenshotDelay: option('--screenshot-delay') === undefined ? undefined : Number(option('--screenshot-delay')),
});

let stopping = false;
const stop = async () => {
  if (stopping) return;
  stopping = true;
  try { await host.close(); } finally { process.exit(0); }
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
if (args.includes('--until-stdin-closes')) {
  process.stdin.resume();
  process.stdin.on('end', stop);
}

const addressFile = option('--address-file');
if (addressFile) writeFileSync(addressFile, host.address + '\n');
process.stdout.write(host.address + '\n');
