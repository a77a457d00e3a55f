// The editor's language: TypeScript highlighting, indentation, folding and its local completions
// (@codemirror/lang-javascript with its Lezer grammar). The grammar is a good part of what the
// page would otherwise parse before its first paint, and an empty editor shows nothing of it, so
// it comes in a chunk of its own, fetched once the page is on the screen and put into the editor
// as soon as it is there.
import { Compartment, EditorView, ViewPlugin, type Extension } from '@uiw/react-codemirror';
import { afterFirstPaint, once } from '../../lib/deferredModule';

const loadLanguage = once(() => import('@codemirror/lang-javascript'));

const languageSlot = new Compartment();

const loader = ViewPlugin.fromClass(
  class {
    private destroyed = false;

    constructor(view: EditorView) {
      afterFirstPaint(() => {
        loadLanguage().then(
          ({ javascript }) => {
            if (!this.destroyed) view.dispatch({ effects: languageSlot.reconfigure(javascript({ typescript: true })) });
          },
          (error) => console.error('The editor has no TypeScript highlighting:', error),
        );
      });
    }

    destroy() {
      this.destroyed = true;
    }
  },
);

/** TypeScript in the editor, from the first frame after the page has painted on. */
export const typescriptLanguage: Extension = [languageSlot.of([]), loader];
