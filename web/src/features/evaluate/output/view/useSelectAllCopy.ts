// Ctrl+A (Cmd+A) in the output view selects its drawn rows, and a copy made while that selection
// stands copies the whole kept output as shown, not only the rows in the document.
import { useRef, type ClipboardEvent, type RefObject } from 'react';
import type { OutputStore } from '../store/outputStore';

export function useSelectAllCopy(store: OutputStore, box: RefObject<HTMLPreElement | null>) {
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

  /** The pointer went down: whatever it selects is the user's own selection. */
  const forgetSelectAll = () => {
    allSelected.current = false;
  };

  return { selectAll, onCopy, forgetSelectAll };
}
