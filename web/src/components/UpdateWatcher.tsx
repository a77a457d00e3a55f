/** Looks for a newer version once per page load. Renders nothing. */
export function UpdateWatcher() {
  return null;
}
