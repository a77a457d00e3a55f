// The editor's language: TypeScript highlighting, indentation, folding and its local completions
// (@codemirror/lang-javascript with its Lezer grammar). The grammar is a good part of what the
// page would otherwise parse before its first paint, and an empty editor shows nothing of it, so
// it comes in a chunk of its own, fetched once the page is on the screen (or when the editor
// first takes the focus, if that comes first) and put into the editor as soon as it is there.
import { Compartment, EditorView, ViewPlugin, type Extension, type ViewUpdate } from '@uiw/react-codemirror';
import { afterFirstPaint, once } from '../../../lib/deferredModule';

const loadLanguage = once(() => import('@codemirror/lang-javascript'));

const languageSlot = new Compartment();

const loader = ViewPlugin.fromClass(
  class {
    private started = false;
    private destroyed = false;

    constructor(private readonly view: EditorView) {
      afterFirstPaint(() => this.start());
    }

    update(update: ViewUpdate) {
      // A user who is about to type should not wait for the first paint's leftovers.
      if (update.focusChanged && update.view.hasFocus) queueMicrotask(() => this.start());
    }

    private start() {
      if (this.started || this.destroyed) return;
      this.started = true;
      loadLanguage().then(
        ({ javascript }) => {
          if (!this.destroyed) this.view.dispatch({ effects: languageSlot.reconfigure(javascript({ typescript: true })) });
        },
        (error) => console.error('The editor has no TypeScript highlighting:', error),
      );
    }

    destroy() {
      this.destroyed = true;
    }
  },
);

/** TypeScript in the editor, from just after the page's first paint on. */
export const typescriptLanguage: Extension = [languageSlot.of([]), loader];
