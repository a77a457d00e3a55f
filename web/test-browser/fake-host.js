// Stands in for the Mavlin host inside the page: answers the bridge's messages the way the host
// does and records every command. Installed with page.addInitScript before the page's scripts run.
// Tests steer it through window.__fakeHost and push events through window.__mavlin_ipc.deliver.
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
    commands(cmd) {
      return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
    },
    listening(event) {
      return (this.listeners[event]?.size ?? 0) > 0;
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
          host.calls.push({ cmd, args });
          // Answer on a later task, like a reply that comes back from another process.
          return new Promise((resolve) => setTimeout(() => resolve(JSON.stringify(answer(cmd, args))), 0));
        },
      },
    },
  };
})();
