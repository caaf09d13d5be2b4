// Serves the built page on 127.0.0.1: node web/serve.mjs PAGE_DIR [PORT].
// A busy port moves on to the next free one. Files are sent gzip-compressed
// (from the .gz copies the build made) to browsers that take it, with an ETag
// so the browser keeps them and only asks whether they changed. Only regular
// files inside the page folder are served, links resolved first: a link that
// leads out of the folder is not found. A page folder that is not there or a
// port that is not one is said in one line, with exit status 2.
import { createServer } from 'node:http';
import { createReadStream, realpathSync, statSync } from 'node:fs';
import { extname, join, resolve, sep } from 'node:path';

function usage(line) {
  console.error(`web: ${line}`);
  console.error('usage: node web/serve.mjs PAGE_DIR [PORT]');
  process.exit(2);
}

const rootArg = resolve(process.argv[2] || '.');
let root;
try {
  root = realpathSync(rootArg);
  if (!statSync(root).isDirectory()) usage(`the page folder ${rootArg} is not a folder`);
} catch {
  usage(`there is no page folder ${rootArg} (bash scripts/web.sh builds it)`);
}
const portArg = process.argv[3] ?? '8080';
const firstPort = /^[0-9]+$/.test(portArg) ? Number(portArg) : NaN;
// 0 lets the system pick a free port (the page tests do).
if (!(firstPort >= 0 && firstPort <= 65535)) usage(`the port '${portArg}' is not a whole number from 0 to 65535`);
const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm', '.data': 'application/octet-stream', '.json': 'application/json',
  '.png': 'image/png', '.ico': 'image/x-icon', '.webmanifest': 'application/manifest+json',
};

// The regular file at `path` once its links are resolved, when that lies
// inside the page folder: { real, stat }, else null.
function fileAt(path) {
  try {
    const real = realpathSync(path);
    if (!real.startsWith(root + sep)) return null;
    const stat = statSync(real);
    return stat.isFile() ? { real, stat } : null;
  } catch {
    return null;
  }
}

function handle(req, res) {
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    res.writeHead(405, { Allow: 'GET, HEAD' }).end();
    return;
  }
  let name;
  try {
    name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
  } catch {
    res.writeHead(400).end('bad address\n');
    return;
  }
  if (name.endsWith('/')) name += 'index.html';
  const path = resolve(join(root, name));
  const found = path.startsWith(root + sep) ? fileAt(path) : null;
  if (!found) {
    res.writeHead(404, { 'Content-Type': 'text/plain' }).end(`not found: ${name}\n`);
    return;
  }
  const headers = {
    'Content-Type': types[extname(path)] || 'application/octet-stream',
    'Cache-Control': 'no-cache',
    Vary: 'Accept-Encoding',
  };
  const stat = found.stat;
  let send = found.real, size = stat.size, tag = `${stat.size}-${Math.floor(stat.mtimeMs)}`;
  const gz = /\bgzip\b/.test(req.headers['accept-encoding'] || '') ? fileAt(path + '.gz') : null;
  if (gz && gz.stat.mtimeMs >= stat.mtimeMs) {
    send = gz.real;
    size = gz.stat.size;
    tag += '-gz';
    headers['Content-Encoding'] = 'gzip';
  }
  headers.ETag = `"${tag}"`;
  if (req.headers['if-none-match'] === headers.ETag) {
    res.writeHead(304, headers).end();
    return;
  }
  headers['Content-Length'] = size;
  res.writeHead(200, headers);
  if (req.method === 'HEAD') {
    res.end();
    return;
  }
  createReadStream(send).on('error', () => res.destroy()).pipe(res);
}

function listen(port, triesLeft) {
  const server = createServer(handle);
  server.once('error', (e) => {
    if (e.code === 'EADDRINUSE' && triesLeft > 0) listen(port + 1, triesLeft - 1);
    else {
      console.error(`web: cannot serve on 127.0.0.1:${port}: ${e.message}`);
      process.exit(1);
    }
  });
  server.listen(port, '127.0.0.1', () => {
    const address = `http://127.0.0.1:${server.address().port}/`;
    console.log(`web: serving ${root}`);
    console.log(`web: open ${address}  (Ctrl+C stops)`);
    if (process.send) process.send({ address });
  });
}

listen(firstPort, 20);
