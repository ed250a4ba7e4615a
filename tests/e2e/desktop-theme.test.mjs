// The window follows the desktop's light or dark preference, read from the settings portal.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { inPage, makeProfile, startShell, waitFor } from './harness.mjs';
import { PREFERS_DARK, PREFERS_LIGHT, startDesktopSettings } from './settings-portal.mjs';

describe('desktop colour scheme', () => {
  let desktop;
  let profile;
  let shell;
  const prefersDark = () => inPage(shell.driver, () => matchMedia('(prefers-color-scheme: dark)').matches);

  before(async () => {
    desktop = await startDesktopSettings(PREFERS_DARK);
    profile = makeProfile();
    shell = await startShell(profile, { extraEnv: desktop.env });
  });

  after(async () => {
    await shell?.quit();
    profile?.remove();
    desktop?.stop();
  });

  test('a dark preference at start and later changes reach the page', async () => {
    await waitFor(prefersDark, { what: 'the dark preference' });
    desktop.set(PREFERS_LIGHT);
    await waitFor(async () => !(await prefersDark()), { what: 'the change to light' });
    desktop.set(PREFERS_DARK);
    await waitFor(prefersDark, { what: 'the change back to dark' });
    assert.equal(await prefersDark(), true);
  });
});
