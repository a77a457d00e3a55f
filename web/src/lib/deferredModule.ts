// Parts of the page that its first paint does not need live in chunks of their own (import()),
// so that the page's entry script stays small: they load once the page is on the screen, or at
// once when the user reaches them first.
//
// Threads: the page's main thread.
import { useEffect, useState } from 'react';

/** Runs `work` once the frame being prepared now is on the screen. */
export function afterFirstPaint(work: () => void) {
  requestAnimationFrame(() => setTimeout(work, 0));
}

/** Loads a chunk once: every call answers the first call's promise. */
export function once<M>(load: () => Promise<M>): () => Promise<M> {
  let loading: Promise<M> | undefined;
  return () => (loading ??= load());
}

/**
 * The module `load` answers, once it has loaded (until then: undefined). Loading starts after
 * the first paint, or at once while `wanted`. `load` must be one function for the page's life
 * (see `once`).
 */
export function useDeferredModule<M>(load: () => Promise<M>, wanted = false): M | undefined {
  const [loaded, setLoaded] = useState<M>();
  useEffect(() => {
    let mounted = true;
    const take = () =>
      load().then(
        (module) => mounted && setLoaded(() => module),
        (error) => console.error('A part of the page could not be loaded:', error),
      );
    if (wanted) void take();
    else afterFirstPaint(() => mounted && void take());
    return () => {
      mounted = false;
    };
  }, [load, wanted]);
  return loaded;
}
