// The built page (dist/) in Debian's Chromium with the fake host: streams a million lines of one
// run in 256 KiB batches, one deliver() per task as the host does, and reports how long until
// the last line is on screen and the longest frame meanwhile. Build first (npm run build).
// Prints figures only. Options: --lines N, --batch BYTES, --runs N (runs one after the other in
// the same page, each Ctrl+R clearing the last: the first pays for the script engine warming up).
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { assertBuilt, serve } from '../test-browser/server.mjs';
import { launchChromium } from '../test-browser/browser.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const DIST = resolve(here, '../dist');
const FAKE_HOST = resolve(here, '../test-browser/fake-host.js');

const { values } = parseArgs({
  options: {
    lines: { type: 'string', default: '1000000' },
    batch: { type: 'string', default: String(256 * 1024) },
    runs: { type: 'string', default: '2' },
  },
});
const LINES = Number(values.lines);
const BATCH = Number(values.batch);
const RUNS = Number(values.runs);

/** In the page: streams the run's lines and measures. */
async function streamAndMeasure({ run, lines, batch }) {
  const last = `line ${lines - 1}`;
  const longest = { 'long-animation-frame': 0, longtask: 0 };
  const observers = Object.keys(longest).map((type) => {
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longest[type] = Math.max(longest[type], entry.duration);
    });
    observer.observe({ type });
    return observer;
  });
  let widestGap = 0;
  let frames = 0;
  let previous = performance.now();
  let ticking = true;
  const tick = (now) => {
    widestGap = Math.max(widestGap, now - previous);
    previous = now;
    frames++;
    if (ticking) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);

  // The last line counts as on screen in the first frame that starts with it rendered at the
  // bottom of the box: the frame before has been painted with it.
  const shown = () => {
    const pre = document.querySelector('pre');
    const row = [...pre.querySelectorAll('div.h-5')].at(-1);
    return (
      row?.textContent === last &&
      row.getBoundingClientRect().bottom <= pre.getBoundingClientRect().bottom &&
      pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 1
    );
  };
  const start = performance.now();
  const streamed = window.__fakeHost.stream(run, lines, { batchBytes: batch }).then(() => performance.now());
  const onScreen = await new Promise((resolve) => {
    const check = (now) => (shown() ? resolve(now) : requestAnimationFrame(check));
    requestAnimationFrame(check);
  });
  const delivered = await streamed;
  ticking = false;
  await new Promise((resolve) => setTimeout(resolve, 200));
  observers.forEach((o) => o.disconnect());
  return {
    deliveredMs: delivered - start,
    onScreenMs: onScreen - start,
    frames,
    widestGapMs: widestGap,
    longestAnimationFrameMs: longest['long-animation-frame'],
    longestTaskMs: longest.longtask,
    rows: document.querySelectorAll('pre div.h-5').length,
    heapMiB: performance.memory ? performance.memory.usedJSHeapSize / 2 ** 20 : null,
  };
}

function report(run, result) {
  const ms = (x) => `${x.toFixed(0)} ms`;
  const rate = Math.round(LINES / (result.onScreenMs / 1000)).toLocaleString('en-US');
  console.log(`run ${run}${run === 1 ? ' (the first in the page)' : ''}`);
  console.log(`  all delivered after          ${ms(result.deliveredMs)}`);
  console.log(`  last line on screen after    ${ms(result.onScreenMs)}  (${rate} lines/s)`);
  console.log(`  frames meanwhile             ${result.frames}`);
  console.log(`  longest gap between frames   ${ms(result.widestGapMs)}  (requestAnimationFrame)`);
  console.log(`  longest animation frame      ${ms(result.longestAnimationFrameMs)}  (long-animation-frame; 0: none over 50 ms)`);
  console.log(`  longest task                 ${ms(result.longestTaskMs)}  (longtask; 0: none over 50 ms)`);
  console.log(`  rows in the document         ${result.rows}`);
  if (result.heapMiB !== null) console.log(`  JS heap in use afterwards    ${result.heapMiB.toFixed(0)} MiB`);
}

await assertBuilt(DIST);
const server = await serve(DIST);
const profile = await mkdtemp(join(tmpdir(), 'mavlin-bench-'));
const context = await launchChromium(profile, { extraArgs: ['--enable-precise-memory-info'] });

try {
  const page = await context.newPage();
  await page.addInitScript({ path: FAKE_HOST });
  await page.goto(server.url);
  await page.waitForFunction(() => ['eval-out', 'eval-err', 'eval-gone'].every((e) => window.__fakeHost?.listening(e)));
  await page.click('.cm-content');
  console.log(`Streaming ${LINES.toLocaleString('en-US')} lines ("line N") in batches of ${BATCH / 1024} KiB`);
  for (let run = 1; run <= RUNS; run++) {
    await page.keyboard.press('Control+r');
    await page.waitForFunction((n) => window.__fakeHost.pids.length === n, run);
    const pid = await page.evaluate((n) => window.__fakeHost.pids[n - 1], run);
    await page.waitForFunction(() => document.querySelector('pre')?.getBoundingClientRect().height === 180);
    await page.waitForTimeout(500);
    report(run, await page.evaluate(streamAndMeasure, { run: pid, lines: LINES, batch: BATCH }));
  }
} finally {
  await context.close();
  await server.close();
  await rm(profile, { recursive: true, force: true });
}
