// The output's search bar: a query field, "n of m", previous, next and close, at the right above
// the output box, in the editor's dark colours (those of its own search panel).
import type { KeyboardEvent, RefObject } from 'react';
import { ChevronDown, ChevronUp, X } from 'lucide-react';
import { matchCountText } from './outputSearch';

export interface OutputSearchBarProps {
  inputRef: RefObject<HTMLInputElement | null>;
  query: string;
  /** The match the bar is at, -1 for none. */
  current: number;
  count: number;
  onQuery: (query: string) => void;
  /** To the next match (`forward`) or the one before. */
  onStep: (forward: boolean) => void;
  onClose: () => void;
  /** Ctrl+F again: the field is selected anew. */
  onFind: () => void;
}

const BUTTON =
  'p-0.5 rounded text-[#c9d1d9] bg-[#21262d] border border-[#30363d] hover:bg-[#30363d] disabled:opacity-40 disabled:hover:bg-[#21262d]';

export function OutputSearchBar({ inputRef, query, current, count, onQuery, onStep, onClose, onFind }: OutputSearchBarProps) {
  const onKeyDown = (event: KeyboardEvent) => {
    const mod = event.ctrlKey || event.metaKey;
    if (event.key === 'Enter' && !mod) {
      event.preventDefault();
      onStep(!event.shiftKey);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
    } else if (mod && !event.shiftKey && !event.altKey && event.key === 'f') {
      event.preventDefault();
      onFind();
    }
  };

  return (
    <div
      role="search"
      className="mb-1.5 flex shrink-0 flex-row items-center gap-1 self-end rounded border border-[#30363d] bg-[#161b22] px-1.5 py-1 text-xs text-[#c9d1d9]"
      onKeyDown={onKeyDown}
    >
      <input
        ref={inputRef}
        type="text"
        aria-label="Find in output"
        placeholder="Find"
        spellCheck={false}
        value={query}
        onChange={(event) => onQuery(event.target.value)}
        className="w-44 rounded border border-[#30363d] bg-[#0d1117] px-1.5 py-0.5 font-mono text-[#c9d1d9] placeholder:text-[#8b949e] outline-none focus:border-[#1f6feb]"
      />
      <span aria-live="polite" className="min-w-14 px-1 text-center tabular-nums text-[#8b949e] select-none">
        {matchCountText(current, count)}
      </span>
      <button type="button" title="Previous match" className={BUTTON} disabled={count === 0} onClick={() => onStep(false)}>
        <ChevronUp className="w-3.5 h-3.5" />
      </button>
      <button type="button" title="Next match" className={BUTTON} disabled={count === 0} onClick={() => onStep(true)}>
        <ChevronDown className="w-3.5 h-3.5" />
      </button>
      <button type="button" title="Close search" className={BUTTON} onClick={onClose}>
        <X className="w-3.5 h-3.5" />
      </button>
    </div>
  );
}
