// A small static server for the start-up benchmark, serving a site the way
// a production host should: NAME.br or NAME.gz when the browser accepts it
// (Content-Encoding, Vary), byte ranges of the plain file, the types that
// streaming compilation needs, "/" as index.html. Loopback only.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.wasm': 'application/wasm',
                '.data': 'application/octet-stream', '.json': 'application/json', '.webmanifest': 'application/manifest+json',
                '.png': 'image/png' };

export function serve(root) {
  const server = http.createServer((req, res) => {
    const u = new URL(req.url, 'http://x');
    let name = decodeURIComponent(u.pathname);
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(root, path.normalize(name).replace(/^(\.\.[/\\])+/, ''));
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('not found\n');
      return;
    }
    const type = TYPES[path.extname(file)] || 'application/octet-stream';
    const head = { 'Content-Type': type, 'Accept-Ranges': 'bytes', 'Vary': 'Accept-Encoding',
                   'Cache-Control': /\.html$|sw\.js$/.test(file) ? 'no-cache' : 'public, max-age=31536000, immutable' };
    const size = fs.statSync(file).size;
    const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range || '');
    if (range) {
      const a = Number(range[1]), b = range[2] ? Math.min(Number(range[2]), size - 1) : size - 1;
      if (a >= size || b < a) {
        res.writeHead(416, { 'Content-Range': `bytes */${size}` });
        res.end();
        return;
      }
      res.writeHead(206, { ...head, 'Content-Range': `bytes ${a}-${b}/${size}`, 'Content-Length': b - a + 1 });
      fs.createReadStream(file, { start: a, end: b }).pipe(res);
      return;
    }
    const accept = String(req.headers['accept-encoding'] || '');
    for (const [enc, ext] of [['br', '.br'], ['gzip', '.gz']]) {
      if (new RegExp('\\b' + enc + '\\b').test(accept) && fs.existsSync(file + ext)) {
        res.writeHead(200, { ...head, 'Content-Encoding': enc, 'Content-Length': fs.statSync(file + ext).size });
        fs.createReadStream(file + ext).pipe(res);
        return;
      }
    }
    res.writeHead(200, { ...head, 'Content-Length': size });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    resolve({ origin: `http://127.0.0.1:${server.address().port}`, stop: () => server.close() });
  }));
}
