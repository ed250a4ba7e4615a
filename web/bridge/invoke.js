// Calls one shell command through the bridge global that the shell defines in its pages.
import { global } from './commands.json';

export function invoke(cmd, payload, options) {
  return window[global].invoke(cmd, payload, options);
}
