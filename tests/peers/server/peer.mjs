// The server side of the remote link for tests. Listens on 127.0.0.1 only, writes one JSON line
// per event to standard output ({"listening":port} first, then one line per request received)
// and answers by path:
//   /answer/404-html   404 with an HTML page
//   /answer/500        500 with an empty body
//   /answer/array      200 with the JSON array [1,2]
//   /answer/empty      200 with an empty body
//   /answer/redirect   302 to /answer/array
//   /answer/cut        200 whose body stops half-way (the connection is dropped)
//   /answer/hang       never answers
//   anything else      200 with {"received":true}
// With --hang every request is left unanswered. Commands come as JSON lines on standard input:
//   {"cmd":"marker","id":ID}  writes {"marker":ID}, after the lines of every request received
//       before it

// Usage: node peer.mjs --cert FILE --key FILE [--port N] [--hang]
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';

const { values } = parseArgs({
  options: {
    cert: { type: 'string' },
    key: { type: 'string' },
    port: { type: 'string', default: '0' },
    hang: { type: 'boolean', default: false },
  },
});
if (!values.cert || !values.key) {
  process.stderr.write('usage: peer.mjs --cert FILE --key FILE [--port N]\n');
  process.exit(2);
}

const emit = (record) => process.stdout.write(`${JSON.stringify(record)}\n`);
const hanging = new Set();

const server = createServer(
  { cert: readFileSync(values.cert), key: readFileSync(values.key) },
  (request, response) => {
    const chunks = [];
    request.on('data', (chunk) => chunks.push(chunk));
    request.on('end', () => {
      emit({
        method: request.method,
        url: request.url,
        contentType: request.headers['content-type'] ?? null,
        body: Buffer.concat(chunks).toString('utf8'),
      });
      answer(request.url, response);
    });
  },
);

function answer(url, response) {
  switch (values.hang ? '/answer/hang' : url) {
    case '/answer/404-html':
      response.writeHead(404, { 'Content-Type': 'text/html' });
      response.end('<!DOCTYPE html><html><body><h1>Not Found</h1></body></html>');
      return;
    case '/answer/500':
      response.writeHead(500);
      response.end();
      return;
    case '/answer/array':
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end('[1,2]');
      return;
    case '/answer/empty':
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end();
      return;
    case '/answer/redirect':
      response.writeHead(302, { Location: '/answer/array' });
      response.end();
      return;
    case '/answer/cut':
      response.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': '100' });
      response.write('{"partial":');
      setTimeout(() => response.socket.destroy(), 50);
      return;
    case '/answer/hang':
      hanging.add(response);
      return;
    default:
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end('{"received":true}');
  }
}

server.on('error', (error) => {
  process.stderr.write(`peer: ${error.message}\n`);
  process.exit(1);
});
server.listen(Number(values.port), '127.0.0.1', () => emit({ listening: server.address().port }));

const stop = () => {
  server.closeAllConnections();
  process.exit(0);
};
process.on('SIGTERM', stop);
process.on('SIGINT', stop);

function command(line) {
  if (line.trim() === '') return;
  const order = JSON.parse(line);
  switch (order.cmd) {
    case 'marker':
      emit({ marker: order.id });
      return;
    default:
      process.stderr.write(`peer: unknown command ${line}\n`);
  }
}

// The test that started the peer closes its standard input when it goes away.
const input = createInterface({ input: process.stdin });
input.on('line', command);
input.on('close', stop);
