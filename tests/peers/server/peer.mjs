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
// With --hang every request is left unanswered.
//
// The same server is a Socket.IO server (namespace "/"). It writes a line for every connection
// ({"socket":"connect","uid","id","auth"}), every event received ({"socket":"event","uid","name",
// "args","raw"}) and every disconnection ({"socket":"disconnect","uid","reason"}), where uid is the
// device_uid of the connection's auth object, and takes commands as JSON lines on
// standard input:
//   {"cmd":"emit","event":E,"args":[...],"ack":false}  emits to every connected socket; an
//       argument {"$binary":"<base64>"} is sent as binary, and {"$json":"<JSON text>"} as the
//       value of that text (for strings no C++ JSON value can hold, such as a lone surrogate);
//       with ack the event asks for an answer (carries an acknowledgement id)
//   {"cmd":"drop","how":"disconnect"|"transport"}  ends every connection: a Socket.IO
//       disconnect packet, or the transport closed under it
//   {"cmd":"http-delay","ms":N}  answers every later HTTP request N ms late
//   {"cmd":"marker","id":ID}  writes {"marker":ID}, after the lines of every request received
//       before it
// --ping-interval and --ping-timeout set the heartbeat; --reject-connect MESSAGE refuses every
// connection with that message; --greet JSON sends "device:command" with that message the moment a
// connection is made.
// Usage: node peer.mjs --cert FILE --key FILE [--port N] [--hang] [--ping-interval MS]
//        [--ping-timeout MS] [--reject-connect MESSAGE] [--greet JSON]
import { readFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';
import { Server } from 'socket.io';

const { values } = parseArgs({
  options: {
    cert: { type: 'string' },
    key: { type: 'string' },
    port: { type: 'string', default: '0' },
    hang: { type: 'boolean', default: false },
    'ping-interval': { type: 'string', default: '25000' },
    'ping-timeout': { type: 'string', default: '20000' },
    'reject-connect': { type: 'string' },
    greet: { type: 'string' },
  },
});
if (!values.cert || !values.key) {
  process.stderr.write('usage: peer.mjs --cert FILE --key FILE [--port N]\n');
  process.exit(2);
}

const emit = (record) => process.stdout.write(`${JSON.stringify(record)}\n`);
const hanging = new Set();
let httpDelayMs = 0;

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
      if (httpDelayMs > 0) setTimeout(() => answer(request.url, response), httpDelayMs);
      else answer(request.url, response);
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

const io = new Server(server, {
  pingInterval: Number(values['ping-interval']),
  pingTimeout: Number(values['ping-timeout']),
});
if (values['reject-connect'] !== undefined) {
  io.use((socket, next) => next(new Error(values['reject-connect'])));
}
io.on('connection', (socket) => {
  // uid tells the test's own device from any other program that reaches the shared port.
  const uid = socket.handshake.auth?.device_uid ?? null;
  emit({ socket: 'connect', uid, id: socket.id, auth: socket.handshake.auth });
  // raw keeps the arguments' key order as they came.
  socket.onAny((name, ...args) => emit({ socket: 'event', uid, name, args, raw: JSON.stringify(args) }));
  socket.on('disconnect', (reason) => emit({ socket: 'disconnect', uid, reason }));
  if (values.greet !== undefined) socket.emit('device:command', JSON.parse(values.greet));
});

const decode = (arg) => {
  if (arg === null || typeof arg !== 'object') return arg;
  if (typeof arg.$binary === 'string') return Buffer.from(arg.$binary, 'base64');
  if (typeof arg.$json === 'string') return JSON.parse(arg.$json);
  return arg;
};

function command(line) {
  if (line.trim() === '') return;
  const order = JSON.parse(line);
  switch (order.cmd) {
    case 'emit': {
      const args = (order.args ?? []).map(decode);
      for (const socket of io.of('/').sockets.values()) {
        if (order.ack) socket.emit(order.event, ...args, () => {});
        else socket.emit(order.event, ...args);
      }
      return;
    }
    case 'drop':
      for (const socket of io.of('/').sockets.values()) {
        if (order.how === 'transport') socket.conn.close();
        else socket.disconnect(true);
      }
      return;
    case 'http-delay':
      httpDelayMs = Number(order.ms);
      return;
    case 'marker':
      emit({ marker: order.id });
      return;
    default:
      process.stderr.write(`peer: unknown command ${line}\n`);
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

// The test that started the peer closes its standard input when it goes away.
const input = createInterface({ input: process.stdin });
input.on('line', command);
input.on('close', stop);
