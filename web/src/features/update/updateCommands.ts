// The host commands the update watcher uses, typed.
import { invoke, type Channel } from '../../lib/bridge';

/** A newer version that the update service offers, as the updater's check answers it. */
export interface UpdateDescription {
  /** Names the announced update in the page's resource table; download_and_install takes it. */
  rid: number;
  currentVersion: string;
  /** The offered version, without a leading "v". */
  version: string;
  /** Publication time (RFC 3339), or null. */
  date: string | null;
  /** Release notes, or null. */
  body: string | null;
  /** The release manifest as the service sent it. */
  rawJson: unknown;
}

/** What download_and_install reports on its channel, in order: Started, Progress per piece, Finished. */
export type DownloadProgress =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

/** Asks the update service for a newer version; answers null when there is none. */
export const checkForUpdate = () => invoke<UpdateDescription | null>('plugin:updater|check');

/**
 * Downloads, verifies and installs the update `rid`, reporting on `onEvent`; answers null once
 * installed. Where installing ends the program (Windows), it never answers.
 */
export const downloadAndInstall = (rid: number, onEvent: Channel<DownloadProgress>) =>
  invoke<null>('plugin:updater|download_and_install', { rid, onEvent });

/** Ends the program and starts it again; answers null once the end has been requested. */
export const restartApp = () => invoke<null>('plugin:process|restart');
