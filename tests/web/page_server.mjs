// SPDX-License-Identifier: MIT
// A static server for the built page on a free port of 127.0.0.1, for the
// page's test, its timing and its screenshot. It serves the files below its
// folder and nothing else, and lists every request it was sent.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const mimeTypes = {
    '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
};

export function servePage(folder) {
    const root = path.resolve(folder);
    const requests = [];
    const server = http.createServer((request, response) => {
        requests.push(request.url);
        let pathname;
        try {
            pathname = decodeURIComponent(new URL(request.url, 'http://page').pathname);
        } catch {
            response.writeHead(400).end();
            return;
        }
        const name = path.join(root, path.normalize(pathname));
        const inside = name.startsWith(root + path.sep);
        if (!inside || !fs.existsSync(name) || !fs.statSync(name).isFile()) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, {'Content-Type': mimeTypes[path.extname(name)] ?? 'application/octet-stream'});
        response.end(fs.readFileSync(name));
    });
    return new Promise((resolve) => {
        server.listen(0, '127.0.0.1', () => resolve({server, requests, port: server.address().port}));
    });
}
