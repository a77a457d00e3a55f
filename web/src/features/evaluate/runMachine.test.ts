import { describe, expect, it } from 'vitest';
import { GONE_WAIT_MS, initialRunState, step, type Effect, type RunEvent, type RunState } from './runMachine';

/** Feeds events to the machine and keeps every effect it asked for. */
class Page {
  state: RunState = initialRunState;
  effects: Effect[] = [];

  send(...events: RunEvent[]) {
    for (const event of events) {
      const next = step(this.state, event);
      this.state = next.state;
      this.effects.push(...next.effects);
    }
    return this;
  }

  /** Takes the effects asked for since the last call. */
  take(): Effect[] {
    return this.effects.splice(0);
  }

  lastWaitToken(): number {
    const wait = [...this.effects].reverse().find((e) => e.type === 'wait');
    if (!wait || wait.type !== 'wait') throw new Error('no wait was armed');
    return wait.token;
  }

  view() {
    const { output, pid, isRunning, isOutputOpen, isOutputFresh } = this.state;
    return { output, pid, isRunning, isOutputOpen, isOutputFresh };
  }
}

const edit = (code: string): RunEvent => ({ type: 'edit', code });
const run: RunEvent = { type: 'run' };
const stop: RunEvent = { type: 'stop' };
const gone: RunEvent = { type: 'gone' };
const out = (text: string): RunEvent => ({ type: 'output', text });
const started = (pid: number): RunEvent => ({ type: 'started', pid });
const killed = (pid: number): RunEvent => ({ type: 'killed', pid });

/** A page whose run of `code` is going on as process `pid`, with `output` shown. */
function running(pid: number, code = 'old()', output = 'old 1\n') {
  const page = new Page().send(edit(code), run, started(pid), out(output));
  page.take();
  return page;
}

describe('a single run', () => {
  it('runs the editor text, opens the panel with the answer and ends on eval-gone', () => {
    const page = new Page();
    page.send(run);
    expect(page.take()).toEqual([{ type: 'eval', code: '' }]);
    expect(page.view()).toMatchObject({ isOutputOpen: false, isRunning: false, pid: null });

    page.send(started(41), out('a\n'), { type: 'output', text: '\u001b[31merr\n' });
    expect(page.view()).toEqual({
      output: 'a\n\u001b[31merr\n',
      pid: 41,
      isRunning: true,
      isOutputOpen: true,
      isOutputFresh: true,
    });

    page.send(gone);
    expect(page.view()).toMatchObject({ pid: null, isRunning: false, isOutputOpen: true });
    expect(page.take()).toEqual([]);
  });

  it('an edit strikes the output through until the next run', () => {
    const page = running(5).send(edit('changed()'));
    expect(page.state.isOutputFresh).toBe(false);
    page.send(gone, run);
    expect(page.view()).toMatchObject({ isOutputFresh: true, output: '' });
    expect(page.take()).toEqual([{ type: 'eval', code: 'changed()' }]);
  });

  it('collapsing hides the panel but the run and its output go on; the next run opens it', () => {
    const page = running(5).send({ type: 'collapse' }, out('more\n'));
    expect(page.view()).toMatchObject({ isOutputOpen: false, isRunning: true, output: 'old 1\nmore\n' });
    page.send(gone, run, started(6));
    expect(page.view()).toMatchObject({ isOutputOpen: true, output: '' });
  });

  it('a failed start shows nothing and keeps the panel and indicator as they were', () => {
    const closed = new Page().send(run, { type: 'startFailed', error: 'deno not found' });
    expect(closed.view()).toEqual({ ...new Page().view(), output: '' });

    const open = running(5).send(gone, run, { type: 'startFailed', error: 'deno not found' });
    expect(open.view()).toMatchObject({ isOutputOpen: true, isRunning: false, pid: null, output: '' });
    expect(open.state.starting).toBe(false);
  });

  it('eval-gone of a process the page never started changes nothing', () => {
    const page = new Page().send(gone);
    expect(page.state).toEqual(initialRunState);
  });
});

describe('stop', () => {
  it('kills the tracked process once and keeps the indicator until eval-gone', () => {
    const page = running(7).send(stop, stop);
    expect(page.take()).toEqual([{ type: 'kill', pid: 7 }]);
    page.send(killed(7), out('last words\n'));
    expect(page.view()).toMatchObject({ pid: null, isRunning: true, output: 'old 1\nlast words\n' });
    page.send(stop, gone);
    expect(page.take()).toEqual([]);
    expect(page.view()).toMatchObject({ isRunning: false });
  });

  it.each([
    ['before any run', new Page()],
    ['while the start is pending', new Page().send(run)],
    ['after the run ended', running(3).send(gone)],
  ])('does nothing %s', (_, page) => {
    page.take();
    page.send(stop);
    expect(page.take()).toEqual([]);
  });

  it('a failed kill is reported and leaves the pid tracked, so Stop can be tried again', () => {
    const page = running(7).send(stop, { type: 'killFailed', pid: 7, error: 'Failed to open process' });
    expect(page.take()).toEqual([{ type: 'kill', pid: 7 }, { type: 'killError', error: 'Failed to open process' }]);
    expect(page.view()).toMatchObject({ pid: 7, isRunning: true });
    page.send(stop);
    expect(page.take()).toEqual([{ type: 'kill', pid: 7 }]);
  });
});

describe('orders of arrival', () => {
  it('(a) a replacing run waits for the old eval-gone: old output and old end never reach it', () => {
    const page = running(7).send(edit('next()'), run);
    expect(page.take()).toEqual([{ type: 'kill', pid: 7 }]);

    // Still the old run: its late output joins the old output, which is about to be cleared.
    page.send(killed(7), out('old 2\n'));
    expect(page.take()).toEqual([{ type: 'wait', token: expect.any(Number), ms: GONE_WAIT_MS }]);
    expect(page.view()).toMatchObject({ output: 'old 1\nold 2\n', isRunning: true });

    // The old eval-gone is what lets the new run start.
    page.send(gone);
    expect(page.take()).toEqual([{ type: 'eval', code: 'next()' }]);
    expect(page.view()).toMatchObject({ output: '', isOutputFresh: true });

    page.send(started(8), out('new 1\n'));
    expect(page.view()).toMatchObject({ pid: 8, isRunning: true, output: 'new 1\n' });
  });

  it('(a) a stale bound on the wait does nothing once the old eval-gone has come', () => {
    const page = running(7).send(run, killed(7));
    const token = page.lastWaitToken();
    page.send(gone, started(8), { type: 'waitExpired', token });
    expect(page.view()).toMatchObject({ pid: 8, isRunning: true });
    expect(page.take().filter((e) => e.type === 'eval')).toHaveLength(1);
  });

  it('(a) the kill may answer after eval-gone; the new run is not disturbed', () => {
    const page = running(7).send(run, gone);
    expect(page.take()).toEqual([{ type: 'kill', pid: 7 }, { type: 'eval', code: 'old()' }]);
    page.send(started(8), killed(7));
    expect(page.view()).toMatchObject({ pid: 8, isRunning: true });
    expect(page.take()).toEqual([]);
  });

  it('(b) Ctrl+R while the start is pending queues one run and stops the process it answers', () => {
    const page = new Page().send(edit('first()'), run, edit('second()'), run, edit('third()'), run);
    expect(page.take()).toEqual([{ type: 'eval', code: 'first()' }]);

    page.send(started(10));
    expect(page.take()).toEqual([{ type: 'kill', pid: 10 }]);
    expect(page.view()).toMatchObject({ pid: 10, isRunning: true, isOutputOpen: true });

    page.send(out('from 10\n'), killed(10), gone);
    const effects = page.take();
    expect(effects.at(-1)).toEqual({ type: 'eval', code: 'third()' });
    page.send(started(11));
    expect(page.view()).toMatchObject({ pid: 11, isRunning: true, output: '' });
  });

  it('(b) never has two eval_js calls in flight, however Ctrl+R and answers interleave', () => {
    const page = new Page();
    const script: RunEvent[] = [run, run, started(1), run, killed(1), run, gone, run, started(2), gone, run];
    let inFlight = 0;
    let maxInFlight = 0;
    for (const event of script) {
      if (event.type === 'started') inFlight -= 1;
      page.send(event);
      inFlight += page.take().filter((e) => e.type === 'eval').length;
      maxInFlight = Math.max(maxInFlight, inFlight);
    }
    expect(maxInFlight).toBe(1);
  });

  it('(c) eval-gone before the eval_js answer leaves the run ended, with its output shown', () => {
    const page = new Page().send(run, out('hi\n'), gone, started(12));
    expect(page.view()).toEqual({
      output: 'hi\n',
      pid: null,
      isRunning: false,
      isOutputOpen: true,
      isOutputFresh: true,
    });
    page.take();
    page.send(stop);
    expect(page.take()).toEqual([]);
  });

  it('(c) a run queued behind a start that ended early starts as soon as the answer comes', () => {
    const page = new Page().send(run, run, gone);
    page.take();
    page.send(started(12));
    expect(page.take()).toEqual([{ type: 'eval', code: '' }]);
    page.send(started(13));
    expect(page.view()).toMatchObject({ pid: 13, isRunning: true });
  });
});

describe('a process that does not end when stopped', () => {
  it('after the bound the old process is given up and its late eval-gone is swallowed', () => {
    const page = running(7).send(run, { type: 'killFailed', pid: 7, error: 'Failed to terminate process' });
    const token = page.lastWaitToken();
    expect(page.take().map((e) => e.type)).toEqual(['kill', 'killError', 'wait']);

    page.send({ type: 'waitExpired', token });
    expect(page.take()).toEqual([{ type: 'eval', code: 'old()' }]);
    expect(page.view()).toMatchObject({ output: '', pid: null, isRunning: false });

    page.send(started(8), gone); // the given-up process ends at last
    expect(page.view()).toMatchObject({ pid: 8, isRunning: true });
    page.send(gone);
    expect(page.view()).toMatchObject({ pid: null, isRunning: false });
  });

  it('Ctrl+R after Stop waits for the stopped process to end, within the bound', () => {
    const page = running(7).send(stop, killed(7));
    page.take();
    page.send(edit('again()'), run);
    expect(page.take()).toEqual([{ type: 'wait', token: expect.any(Number), ms: GONE_WAIT_MS }]);
    page.send(run); // key repeat: still one wait
    expect(page.take()).toEqual([]);
    page.send(gone);
    expect(page.take()).toEqual([{ type: 'eval', code: 'again()' }]);
  });
});
