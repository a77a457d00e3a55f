// Stands in for the Mavlin host inside the page: answers the bridge's messages the way the host
// does and records every command. Installed with page.addInitScript before the page's scripts run.
// Tests steer it through window.__fakeHost and push events through window.__mavlin_ipc.deliver,
// each run event with the pid of its run as the item's fourth element, as the host sends them.
// An update on offer (`update`) downloads only as far as the test sends its progress
// (sendDownload) and installs when the test says so (finishDownload).
(() => {
  const host = {
    calls: [],
    /** process ids answered to eval_js, in order */
    pids: [],
    nextPid: 4000,
    nextEventId: 1,
    version: '0.1.0',
    /** event name -> set of live event ids */
    listeners: {},
    /** command -> error text to reject with */
    failures: {},
    /**
     * Events the next run sends before eval_js answers, as [event, payload] (sent with the new
     * pid) or [event, payload, run]. Used up by that run.
     */
    early: [],
    /**
     * The answer to plugin:updater|check: null (no update) or an update description. The page
     * checks while it loads, so set it from an init script added after this one.
     */
    update: null,
    /**
     * The download_and_install the page waits for, once it has asked: `channel` is the id of its
     * progress channel. It answers only when the test calls finishDownload.
     */
    download: null,
    /** Sends progress messages (`{event, data}`) on the download's channel, in one delivery. */
    sendDownload(...messages) {
      window.__mavlin_ipc.deliver(messages.map((message) => ['c', host.download.channel, message]));
    },
    /** Answers the download: null (installed), or a rejection with `error`. */
    finishDownload(error) {
      host.download.answeredAt = performance.now();
      host.download.answer(error === undefined ? { ok: true, value: null } : { ok: false, error });
    },
    commands(cmd) {
      return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    listening(event) {
      return (this.listeners[event]?.size ?? 0) > 0;
    },
    /** Lines delivered so far by `stream`. */
    streamed: 0,
    /**
     * Sends `count` lines of run `run` as "eval-out" events the way the host hands over what its
     * pumps queued: one deliver() per task, each with lines of at most `batchBytes` in all (one
     * line at least), joined into one item. Line i is `text(i)`, "line i\n" unless given. Resolves after the last batch.
     * `paced`: the next batch waits until the page has settled the last one (at its next frame),
     * as the host's do; otherwise batches follow each other at once.
     */
    stream(run, count, { from = 0, batchBytes = 256 * 1024, text = (i) => `line ${i}\n`, paced = false } = {}) {
      const end = from + count;
      let next = from;
      const channel = new MessageChannel();
      return new Promise((resolve) => {
        channel.port1.onmessage = () => {
          // Consecutive lines travel joined in one "l" item while each ends with a line feed.
          const batch = [];
          let joined = null;
          let joinedCount = 0;
          let endsLine = false; // of the last line joined (asking the growing text would copy it)
          const close = () => {
            if (joined !== null) batch.push([joinedCount === 1 ? 'e' : 'l', 'eval-out', joined, run]);
            joined = null;
            joinedCount = 0;
          };
          let sent = 0;
          for (let bytes = 0; next < end; next++) {
            const line = text(next);
            if (sent > 0 && bytes + line.length > batchBytes) break;
            bytes += line.length;
            sent++;
            if (joined !== null && endsLine) {
              joined += line;
              joinedCount++;
            } else {
              close();
              joined = line;
              joinedCount = 1;
            }
            endsLine = line.endsWith('\n');
          }
          close();
          const taken = window.__mavlin_ipc.deliver(batch);
          host.streamed += sent;
          if (next < end) {
            if (paced) taken.then(() => channel.port2.postMessage(null));
            else channel.port2.postMessage(null);
          } else {
            channel.port1.close();
            resolve();
          }
        };
        channel.port2.postMessage(null);
      });
    },
  };

  function answer(cmd, args) {
    if (host.failures[cmd]) return { ok: false, error: host.failures[cmd] };
    switch (cmd) {
      case 'eval_js':
        host.pids.push(host.nextPid);
        return { ok: true, value: host.nextPid++ };
      case 'kill_pid':
        return { ok: true, value: null };
      case 'plugin:app|version':
        return { ok: true, value: host.version };
      case 'plugin:updater|check':
        return { ok: true, value: host.update };
      case 'plugin:process|restart':
        return { ok: true, value: null };
      case 'plugin:event|listen': {
        const id = host.nextEventId++;
        (host.listeners[args.event] ??= new Set()).add(id);
        return { ok: true, value: id };
      }
      case 'plugin:event|unlisten':
        host.listeners[args.event]?.delete(args.eventId);
        return { ok: true, value: null };
      default:
        return { ok: false, error: `Command ${cmd} not found` };
    }
  }

  window.__fakeHost = host;
  window.webkit = {
    messageHandlers: {
      mavlin: {
        postMessage(message) {
          const { cmd, args } = JSON.parse(message);
          host.calls.push({ cmd, args, at: performance.now() });
          if (cmd === 'plugin:updater|download_and_install' && !host.failures[cmd]) {
            return new Promise((resolve) => {
              const channel = Number(String(args.onEvent).replace('__CHANNEL__:', ''));
              host.download = { channel, answer: (reply) => resolve(JSON.stringify(reply)) };
            });
          }
          // Answer on a later task, like a reply that comes back from another process.
          return new Promise((resolve) =>
            setTimeout(() => {
              const reply = answer(cmd, args);
              if (cmd === 'eval_js' && reply.ok) {
                const early = host.early.splice(0);
                const items = early.map(([event, payload, run = reply.value]) => ['e', event, payload, run]);
                if (items.length > 0) window.__mavlin_ipc.deliver(items);
              }
              resolve(JSON.stringify(reply));
            }, 0),
          );
        },
      },
    },
  };
})();
