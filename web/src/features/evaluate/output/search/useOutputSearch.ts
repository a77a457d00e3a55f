// Ctrl+F (Cmd+F) in the output view: the search bar's state, the matches in all the kept output
// (found again while it grows), and bringing the current match into view.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { OutputStore } from '../store/outputStore';
import { PADDING, ROW_HEIGHT } from '../view/outputScroll';
import { findMatches, keepMatch, stepMatch, type Match } from './outputSearch';

/** Big outputs are searched again at most this often while they grow (ms). */
const RESEARCH_DELAY = 150;

export interface OutputSearch {
  query: string;
  matches: Match[];
  /** The match the bar is at, -1 for none. */
  current: number;
}

/**
 * The search of the output in `box`. `version` is the store's, `notice` the rows before its
 * first line, and `stopFollowingAt` scrolls the box to a place away from the end.
 */
export function useOutputSearch(
  store: OutputStore,
  box: RefObject<HTMLPreElement | null>,
  version: number,
  notice: number,
  stopFollowingAt: (scrollTop: number) => void,
) {
  const [search, setSearch] = useState<OutputSearch | null>(null);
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
  // eslint-disable-next-line react-hooks/immutability -- it scrolls the box, a DOM element, after render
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
      stopFollowingAt(Math.max(0, rowTop - (element.clientHeight - ROW_HEIGHT) / 2));
    }
    const mark = element.querySelector('mark[data-current]');
    if (!mark) return; // drawn at the next render
    reveal.current = false;
    const markBox = mark.getBoundingClientRect();
    const boxRect = element.getBoundingClientRect();
    if (markBox.left < boxRect.left + PADDING || markBox.right > boxRect.right - PADDING) {
      // eslint-disable-next-line react-hooks/immutability -- the box is the DOM element this scrolls
      element.scrollLeft += markBox.left - boxRect.left - element.clientWidth / 2;
    }
  });

  return { search, searchInput, openSearch, closeSearch, setQuery, stepSearch };
}
