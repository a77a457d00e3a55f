// Loaded by Deno before every script that Mavlin runs (it is passed with --preload).
// It is the place to shape the runtime for the scratchpad: later it makes console output
// terminal-true and fast. For now it leaves Deno as it is.
export {};
