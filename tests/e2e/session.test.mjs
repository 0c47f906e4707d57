// The end-to-end helper itself: a program that cannot start fails the
// session's start, with what the program said on standard error, instead of
// leaving the test waiting without end.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Session } from './lib/webdriver.mjs';
import { removeFolder, tempFolder } from './lib/pages.mjs';

const work = tempFolder();
after(() => removeFolder(work));

test('a program that cannot start fails the start with its standard error', async () => {
  const broken = join(work, 'videotools');
  writeFileSync(broken, '#!/bin/sh\necho "videotools: error while loading shared libraries: libgtk-3.so.0" >&2\nexit 127\n');
  chmodSync(broken, 0o755);
  // The bound is short here only because this program never starts at all.
  await assert.rejects(
    Session.start({ program: broken, startBoundMs: 3000 }),
    (error) => {
      assert.match(error.message, /did not start/);
      assert.match(error.message, /error while loading shared libraries: libgtk-3\.so\.0/);
      return true;
    },
  );
});
