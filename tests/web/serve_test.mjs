// The page server, run as scripts/web.sh runs it: only regular files inside
// the page folder are served, links resolved first; a missing folder and a
// bad port get one line and exit status 2.
//   node serve_test.mjs SERVE_MJS WORK_DIR
import { fork, spawnSync } from 'node:child_process';
import { mkdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [serve, work] = process.argv.slice(2);
let failed = 0;
const fail = (line) => { console.log(`FAIL: ${line}`); failed = 1; };

rmSync(work, { recursive: true, force: true });
const page = join(work, 'page'), outside = join(work, 'outside');
mkdirSync(join(page, 'sub'), { recursive: true });
mkdirSync(outside, { recursive: true });
writeFileSync(join(page, 'index.html'), 'the page');
writeFileSync(join(page, 'sub', 'a.js'), 'inside');
writeFileSync(join(outside, 'secret.txt'), 'outside');
symlinkSync('/etc/hostname', join(page, 'x'));
symlinkSync(outside, join(page, 'out'));
symlinkSync(join(page, 'sub', 'a.js'), join(page, 'inner.js'));
symlinkSync('/dev/zero', join(page, 'zero'));

// Bad arguments: one line naming the fault, exit status 2, no stack trace.
const bad = [
  [[join(work, 'nowhere')], 'there is no page folder'],
  [[join(page, 'index.html')], 'is not a folder'],
  [[page, 'abc'], "the port 'abc' is not a whole number"],
  [[page, '70000'], "the port '70000' is not a whole number"],
  [[page, '-1'], "the port '-1' is not a whole number"],
];
for (const [args, want] of bad) {
  const r = spawnSync(process.execPath, [serve, ...args], { encoding: 'utf8', timeout: 20000 });
  if (r.status !== 2 || !r.stderr.includes(want) || /\n\s+at /.test(r.stderr))
    fail(`serve.mjs ${args.join(' ')}: exit status ${r.status}, stderr: ${r.stderr.trim()}`);
  else console.log(`ok: serve.mjs ${args.join(' ')} exits 2`);
}

const server = fork(serve, [page, '0'], { stdio: ['ignore', 'ignore', 'inherit', 'ipc'] });
const address = await new Promise((done) => server.on('message', (m) => done(m.address)));
const cases = [
  ['/', 200, 'the page'],
  ['/sub/a.js', 200, 'inside'],
  ['/inner.js', 200, 'inside'],  // a link that stays inside
  ['/x', 404, null],              // a link to a file outside
  ['/out/secret.txt', 404, null], // through a linked folder outside
  ['/zero', 404, null],           // a device, not a regular file
  ['/sub', 404, null],            // a folder
  ['/../outside/secret.txt', 404, null],
  ['/%2e%2e/outside/secret.txt', 404, null],
];
for (const [path, status, body] of cases) {
  const res = await fetch(address + path.replace(/^\//, ''));
  const text = await res.text();
  if (res.status !== status || (body !== null && text !== body)) fail(`GET ${path}: ${res.status} '${text.slice(0, 40)}'`);
  else console.log(`ok: GET ${path} ${status}`);
}
server.kill();
rmSync(work, { recursive: true, force: true });
process.exit(failed);
