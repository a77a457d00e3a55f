// Only in the page of the frame bench's app (npm run build:frames, mavlin_frames_app): measures
// the page's own animation frames while output streams, from inside the real web view.
//
// From the first frame in which the output view shows a line on, it keeps the longest gap
// between two animation frames and the number of frames. It shows them as the colours of two
// 8 x 8 squares in the window's top right corner, which bench/bench_output.mjs reads back from
// the screen: exact colours, no text to recognise, and nothing for the page to send anywhere.
//   left square (x 784-791):  rgb(0x10, ms >> 8, ms & 0xff), the longest gap in whole ms
//   right square (x 792-799): rgb(0x10, n >> 8, n & 0xff), the number of frames
// Before the first line both read #100000.

const MARKER = 0x10;
const COUNT_EVERY_MS = 100;

function colour(value: number) {
  const v = Math.min(0xffff, Math.max(0, Math.round(value)));
  return `rgb(${MARKER}, ${v >> 8}, ${v & 0xff})`;
}

function square(right: number) {
  const element = document.createElement('div');
  element.style.cssText =
    `position: fixed; top: 0; right: ${right}px; width: 8px; height: 8px; z-index: 2147483647; ` +
    `pointer-events: none; background: ${colour(0)}`;
  document.documentElement.appendChild(element);
  return element;
}

const longestSquare = square(8);
const countSquare = square(0);

let previous = 0;
let started = false;
let longest = 0;
let frameCount = 0;
let countShownAt = 0;

function frame(now: number) {
  if (!started) started = document.querySelector('pre div.h-5') !== null;
  if (started && previous) {
    frameCount++;
    const gap = now - previous;
    if (gap > longest) {
      longest = gap;
      longestSquare.style.background = colour(longest);
    }
    if (now - countShownAt >= COUNT_EVERY_MS) {
      countShownAt = now;
      countSquare.style.background = colour(frameCount);
    }
  }
  previous = started ? now : 0;
  requestAnimationFrame(frame);
}

requestAnimationFrame(frame);

export {};
