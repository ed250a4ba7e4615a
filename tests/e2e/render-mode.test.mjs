// How the web view draws, as the program chooses it (shell/render_mode.h): under Xvfb OpenGL is
// Mesa's llvmpipe, a software one, so the view draws on the CPU; FOLVO_RENDERING overrides the
// choice either way. The automation build says its choice on standard error.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { appOrigin, inPage, makeProfile, startEditor, waitFor } from './harness.mjs';

async function choiceWith(extraEnv, profile = null) {
  const engine = await startEditor('shell', { extraEnv, profile });
  try {
    const line = await waitFor(() => /drawing (on the CPU|through the GPU): [^\n]*/.exec(engine.stderr())?.[0], {
      what: 'the line that says how the view draws',
    });
    // The editor works either way.
    assert.equal(await inPage(engine.driver, () => location.href), `${appOrigin}/editor/`);
    return line;
  } finally {
    await engine.stop();
  }
}

describe('the drawing path', () => {
  test('is the CPU where the GL renderer is a software one', async () => {
    const profile = makeProfile();
    try {
      const line = await choiceWith({}, profile);
      assert.match(line, /^drawing on the CPU: the GL renderer is a software one: llvmpipe/);
      assert.match(line, /asked in \d+ ms/);
      // A later start of the same boot takes the answer kept by the first, and draws the same way.
      const again = await choiceWith({}, profile);
      assert.match(again, /^drawing on the CPU: the GL renderer is a software one: llvmpipe/);
      assert.match(again, /\(kept from an earlier start of this boot\)/);
    } finally {
      profile.remove();
    }
  });

  test('follows FOLVO_RENDERING when it names a path, and says when it does not', async () => {
    assert.match(
      await choiceWith({ FOLVO_RENDERING: 'gpu' }),
      /^drawing through the GPU: FOLVO_RENDERING=gpu \(nothing asked\)/,
    );
    assert.match(
      await choiceWith({ FOLVO_RENDERING: 'cpu' }),
      /^drawing on the CPU: FOLVO_RENDERING=cpu \(nothing asked\)/,
    );
    assert.match(
      await choiceWith({ FOLVO_RENDERING: 'fastest' }),
      /^drawing on the CPU: FOLVO_RENDERING is not auto, cpu or gpu, so: the GL renderer is a software one/,
    );
  });
});
