import {
  memo,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type ClipboardEvent,
  type KeyboardEvent,
  type ReactNode,
} from 'react';
import { flushSync } from 'react-dom';
import { drawnWidth, type DrawnLine } from '../store/longLines';
import { PLAIN, type Line } from '../terminal/line';
import type { OutputStore } from '../store/outputStore';
import { BOX_HEIGHT, Follower, OVERSCAN, PADDING, ROW_HEIGHT, RowKeys, endScrollTop, rowAt, rowsToRender } from './outputScroll';
import { findMatches, keepMatch, markSpans, stepMatch, type Match } from '../search/outputSearch';
import { OutputSearchBar } from '../search/OutputSearchBar';

/** A search match within one row; `current` is the one the search bar is at. */
interface RowMark {
  from: number;
  to: number;
  current: boolean;
}

/** Text the search found; the current match stands out from the others. */
function SearchMark({ current, children }: { current: boolean; children: ReactNode }) {
  return current ? (
    <mark data-current="" className="rounded-sm bg-amber-400 text-black">
      {children}
    </mark>
  ) : (
    <mark className="rounded-sm bg-amber-300/35 text-inherit">{children}</mark>
  );
}

/** The spans of one line. */
export function LineContent({ line, marks }: { line: Line; marks?: readonly RowMark[] }) {
  if (marks) {
    const spans = typeof line === 'string' ? [{ text: line, style: PLAIN }] : line;
    return markSpans(spans, marks).map((piece, i) => {
      const text = <span style={piece.style === PLAIN ? undefined : piece.style}>{piece.text}</span>;
      if (piece.mark === 0) return <span key={i}>{text}</span>;
      return (
        <SearchMark key={i} current={piece.mark === 2}>
          {text}
        </SearchMark>
      );
    });
  }
  if (typeof line === 'string') return line === '' ? null : <span>{line}</span>;
  return line.map((span, i) => (
    <span key={i} style={span.style}>
      {span.text}
    </span>
  ));
}

/**
 * What follows a line drawn in part: how many characters are not drawn. It is marked as a match
 * when the search has one there, so that the search can show where its match went.
 */
function RestOfLine({ count, mark }: { count: number; mark: 0 | 1 | 2 }) {
  const text = `\u2026 ${count.toLocaleString('en-US')} more ${count === 1 ? 'character' : 'characters'}`;
  const note = (
    <span className="ml-2 select-none italic text-neutral-400" title="Kept but not drawn: copying the output takes the whole line">
      {text}
    </span>
  );
  return mark === 0 ? note : <SearchMark current={mark === 2}>{note}</SearchMark>;
}

/**
 * What follows a line with more colour changes than a row shows: how many are not shown (the
 * text after the last one shown keeps its colour).
 */
function UnshownColours({ count }: { count: number }) {
  const text = `${count.toLocaleString('en-US')} more colour ${count === 1 ? 'change' : 'changes'} not shown`;
  return (
    <span
      className="ml-2 select-none italic text-neutral-400"
      title="The rest of the line keeps the colour of the last change shown: copying the output takes all of its text"
    >
      {text}
    </span>
  );
}

const Row = memo(function Row({ drawn, marks }: { drawn: DrawnLine; marks?: readonly RowMark[] }) {
  const hiddenMarks = drawn.hidden > 0 && marks ? marks.filter((mark) => mark.to > drawn.drawnLength) : [];
  const restMark = hiddenMarks.some((mark) => mark.current) ? 2 : hiddenMarks.length > 0 ? 1 : 0;
  return (
    <div className="h-5">
      <LineContent line={drawn.line} marks={marks} />
      {drawn.hidden > 0 && <RestOfLine count={drawn.hidden} mark={restMark} />}
      {drawn.merged !== undefined && <UnshownColours count={drawn.merged} />}
    </div>
  );
});

/** The marks of each row from `first` to `last` (lines counted from the oldest kept one). */
function rowMarks(matches: Match[], current: number, first: number, last: number): Map<number, RowMark[]> {
  const marks = new Map<number, RowMark[]>();
  let lo = 0;
  let hi = matches.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (matches[mid].line < first) lo = mid + 1;
    else hi = mid;
  }
  for (let i = lo; i < matches.length && matches[i].line < last; i++) {
    const { line, from, to } = matches[i];
    let list = marks.get(line);
    if (!list) marks.set(line, (list = []));
    list.push({ from, to, current: i === current });
  }
  return marks;
}

/** How long a followed flood must rest before the rows above the view are drawn (ms). */
const RESTED_MS = 150;

/** Big outputs are searched again at most this often while they grow (ms). */
const RESEARCH_DELAY = 150;

function DroppedNotice({ count }: { count: number }) {
  const text = `… ${count.toLocaleString('en-US')} earlier ${count === 1 ? 'line' : 'lines'} dropped`;
  return <div className="h-5 select-none italic text-neutral-400">{text}</div>;
}

function hasSelectionIn(element: HTMLElement) {
  const selection = document.getSelection();
  if (!selection || selection.isCollapsed || selection.rangeCount === 0) return false;
  return element.contains(selection.getRangeAt(0).commonAncestorContainer);
}

/**
 * The run's output with its ANSI colours. Only the rows in view (and a few around them) are in
 * the document: rows have a fixed height, a spacer stands for those above, and the inner box is
 * as high as all of them and as wide as the widest line seen. The box keeps to the end of the
 * output while the user is there (see `Follower`).
 *
 * The box takes the focus. Ctrl+A (Cmd+A) selects its drawn rows, and a copy made while that
 * selection stands copies the whole kept output as shown. Ctrl+F (Cmd+F) opens a search bar
 * above the box that searches all of it; the box gives up the bar's height while it is open, so
 * the bar never hides a match. The view fills its parent's height.
 */
export const OutputView = memo(function OutputView({ store }: { store: OutputStore }) {
  const version = useSyncExternalStore(store.subscribe, store.getVersion, store.getVersion);
  const box = useRef<HTMLPreElement>(null);
  const [follower] = useState(() => new Follower());
  const [rowKeys] = useState(() => new RowKeys());
  const [topRow, setTopRow] = useState(0);
  const [height, setHeight] = useState(BOX_HEIGHT);

  const epoch = useRef(store.epoch);
  if (epoch.current !== store.epoch) {
    epoch.current = store.epoch;
    follower.restart();
  }

  const dropped = store.dropped;
  const notice = dropped > 0 ? 1 : 0;
  const rows = notice + store.lineCount;

  // Where the rows were at the last render, to keep them in place when lines leave the top: the
  // box is then scrolled by as many rows as they moved. While the page is hidden the box has no
  // layout (the browser gives its scroll position back when it shows again), so moves wait.
  const placed = useRef({ epoch: store.epoch, dropped, notice, pendingShift: 0 });
  const last = placed.current;
  const shift = last.pendingShift + (last.epoch === store.epoch ? notice - last.notice - (dropped - last.dropped) : 0);

  const selecting = box.current !== null && hasSelectionIn(box.current);
  const following = follower.movesToEnd(selecting);
  const top = following ? rowAt(endScrollTop(rows, height)) : Math.max(0, topRow + shift);
  // While the box follows a flood, the rows above the view are new at every frame and only pass
  // by: drawing them would double the frame's work (heavy with a colour per character). They are
  // drawn once the output rests, and before anything the user does that may scroll the box.
  /** What the last render drew: its epoch and top row, and whether it left the rows above out. */
  const lastDrawn = useRef({ epoch: store.epoch, top, trimmed: false });
  const passing = following && lastDrawn.current.epoch === store.epoch && top - lastDrawn.current.top >= OVERSCAN;
  const [start, end] = rowsToRender(top, height, rows, passing ? 0 : OVERSCAN);
  const [, setRested] = useState(0);
  const drawAbove = () => setRested((count) => count + 1);
  useEffect(() => {
    lastDrawn.current = { epoch: store.epoch, top, trimmed: passing };
    if (!passing) return;
    let timer: ReturnType<typeof setTimeout>;
    // Not while more output waits to be shown (a stopped run's backlog): it would only pass by.
    const rest = () => (timer = setTimeout(() => (store.unpublished ? rest() : drawAbove()), RESTED_MS));
    rest();
    return () => clearTimeout(timer);
  });
  /**
   * Before the user scrolls: the rows above the view are drawn first, if they were left out,
   * where the box is now (a paused box renders from `topRow`, which may lag a frame behind).
   */
  const beforeScrolling = () => {
    if (!lastDrawn.current.trimmed) return;
    const element = box.current!;
    flushSync(() => {
      setTopRow(rowAt(element.scrollTop));
      drawAbove();
    });
  };

  /** Moves the box as the follower decides, once it has a layout. */
  const settle = (element: HTMLElement) => {
    if (element.clientHeight === 0) return;
    const moved = placed.current.pendingShift;
    placed.current.pendingShift = 0;
    follower.keep(element, moved, hasSelectionIn(element));
    // Rendered for the moved position already; this only spares waiting for the scroll event.
    if (moved !== 0) setTopRow(rowAt(element.scrollTop));
  };

  useLayoutEffect(() => {
    placed.current = { epoch: store.epoch, dropped, notice, pendingShift: shift };
    settle(box.current!);
  });

  useEffect(() => {
    const element = box.current!;
    const observer = new ResizeObserver(() => {
      if (element.clientHeight === 0) return;
      setHeight(element.clientHeight);
      settle(element);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [follower]);

  const onScroll = () => {
    const element = box.current!;
    follower.scrolled(element);
    setTopRow(rowAt(element.scrollTop));
  };

  // ---- select all, copy ----

  /**
   * Ctrl+A selected the rows. While that selection stands (it spans the rows' box from end to
   * end, where one made with the pointer begins and ends in text), a copy takes the whole kept
   * output.
   */
  const allSelected = useRef(false);

  const selectAll = () => {
    const element = box.current!;
    const range = document.createRange();
    range.selectNodeContents(element.firstElementChild!);
    const selection = document.getSelection()!;
    selection.removeAllRanges();
    selection.addRange(range);
    allSelected.current = true;
  };

  const onCopy = (event: ClipboardEvent) => {
    const selection = document.getSelection();
    if (!allSelected.current || !selection || selection.rangeCount === 0) return;
    const range = selection.getRangeAt(0);
    const rowsBox = box.current!.firstElementChild;
    if (range.startContainer !== rowsBox || range.endContainer !== rowsBox) return;
    event.clipboardData.setData('text/plain', store.shownText());
    event.preventDefault();
  };

  // ---- search ----

  const [search, setSearch] = useState<{ query: string; matches: Match[]; current: number } | null>(null);
  const searchInput = useRef<HTMLInputElement>(null);
  /** What the matches were found in: the store's version, epoch and dropped lines then. */
  const searched = useRef({ version: -1, epoch: -1, dropped: 0, query: '' });
  /** The current match is to be brought into view once its row is drawn. */
  const reveal = useRef(false);

  const openSearch = () => {
    setSearch((open) => open ?? { query: '', matches: [], current: -1 });
    // Focused once the bar is drawn (below), also when it was open already.
    requestAnimationFrame(() => {
      searchInput.current?.focus();
      searchInput.current?.select();
    });
  };

  const closeSearch = () => {
    setSearch(null);
    searched.current.query = '';
    box.current?.focus();
  };

  /** Finds `query` again in what the store holds now, keeping to the match the bar was at. */
  const research = (query: string, previous: Match | null) => {
    const last = searched.current;
    const matches = findMatches({ count: store.lineCount, textOf: (i) => store.lineText(i) }, query);
    const droppedSince = last.epoch === store.epoch ? store.dropped - last.dropped : 0;
    searched.current = { version: store.getVersion(), epoch: store.epoch, dropped: store.dropped, query };
    return { query, matches, current: keepMatch(previous, droppedSince, matches) };
  };

  const setQuery = (query: string) => {
    reveal.current = true;
    setSearch(research(query, null));
  };

  const stepSearch = (forward: boolean) => {
    if (!search) return;
    const current = stepMatch(search.current, search.matches.length, forward);
    reveal.current = true;
    setSearch({ ...search, current });
  };

  // The output changes under an open search: its matches are found again, at most every
  // RESEARCH_DELAY ms (a flood would otherwise be searched once a frame, and renders that come
  // quicker than that must not put it off for ever).
  const researchTimer = useRef(0);
  useEffect(() => {
    if (!search || search.query === '' || searched.current.version === version || researchTimer.current) return;
    researchTimer.current = window.setTimeout(() => {
      researchTimer.current = 0;
      setSearch((open) => (open && open.query !== '' ? research(open.query, open.matches[open.current] ?? null) : open));
    }, RESEARCH_DELAY);
  });
  useEffect(() => () => clearTimeout(researchTimer.current), []);

  // Scrolls the box to the current match: its row first (which draws it), then the match itself
  // into view sideways.
  useLayoutEffect(() => {
    if (!reveal.current || !search) return;
    const element = box.current!;
    const match = search.matches[search.current];
    if (!match) {
      reveal.current = false;
      return;
    }
    const row = notice + match.line;
    const rowTop = PADDING + row * ROW_HEIGHT;
    if (rowTop < element.scrollTop || rowTop + ROW_HEIGHT > element.scrollTop + element.clientHeight) {
      follower.following = false;
      element.scrollTop = Math.max(0, rowTop - (element.clientHeight - ROW_HEIGHT) / 2);
      setTopRow(rowAt(element.scrollTop));
    }
    const mark = element.querySelector('mark[data-current]');
    if (!mark) return; // drawn at the next render
    reveal.current = false;
    const markBox = mark.getBoundingClientRect();
    const boxRect = element.getBoundingClientRect();
    if (markBox.left < boxRect.left + PADDING || markBox.right > boxRect.right - PADDING) {
      element.scrollLeft += markBox.left - boxRect.left - element.clientWidth / 2;
    }
  });

  const onKeyDown = (event: KeyboardEvent) => {
    beforeScrolling();
    const mod = event.ctrlKey || event.metaKey;
    if (mod && !event.altKey && !event.shiftKey && event.key === 'a') {
      event.preventDefault();
      selectAll();
    } else if (mod && !event.altKey && !event.shiftKey && event.key === 'f') {
      event.preventDefault();
      openSearch();
    } else if (event.key === 'Escape' && search) {
      event.preventDefault();
      closeSearch();
    }
  };

  const onPointerDown = () => {
    beforeScrolling();
    allSelected.current = false;
    follower.hold();
    const release = () => {
      window.removeEventListener('pointerup', release);
      window.removeEventListener('pointercancel', release);
      const element = box.current;
      if (element) follower.release(element, hasSelectionIn(element));
    };
    window.addEventListener('pointerup', release);
    window.addEventListener('pointercancel', release);
  };

  const marks = search ? rowMarks(search.matches, search.current, start - notice, end - notice) : null;
  const items = [];
  const lineFrom = Math.max(start - notice, 0);
  const keys = rowKeys.assign(dropped + lineFrom, dropped + Math.max(end - notice, lineFrom));
  for (let row = start; row < end; row++) {
    if (row < notice) items.push(<DroppedNotice key="dropped" count={dropped} />);
    else {
      const line = row - notice;
      items.push(<Row key={keys[line - lineFrom]} drawn={store.drawnLine(line)} marks={marks?.get(line)} />);
    }
  }

  return (
    <div className="flex h-full flex-col">
      {search && (
        <OutputSearchBar
          inputRef={searchInput}
          query={search.query}
          current={search.current}
          count={search.matches.length}
          onQuery={setQuery}
          onStep={stepSearch}
          onClose={closeSearch}
          onFind={openSearch}
        />
      )}
      <pre
        ref={box}
        tabIndex={0}
        aria-label="Output"
        className="bg-neutral-800 p-4 rounded min-h-0 flex-1 overflow-auto text-sm"
        // The view moves the box itself when rows leave the top (`Follower`), also in web views
        // without scroll anchoring; the browser's own anchoring would move it a second time.
        style={{ overflowAnchor: 'none' }}
        onScroll={onScroll}
        onWheel={(event) => {
          // Paused first: drawn while following, the box would be moved to the end again and the
          // wheel's own scroll cut short.
          follower.wheeled(box.current!, event.deltaY);
          beforeScrolling();
        }}
        onPointerDown={onPointerDown}
        onKeyDown={onKeyDown}
        onCopy={onCopy}
      >
        <div style={{ height: rows * ROW_HEIGHT, width: `${drawnWidth(store.widest)}ch` }}>
          <div style={{ height: start * ROW_HEIGHT }} />
          {items}
        </div>
      </pre>
    </div>
  );
});
