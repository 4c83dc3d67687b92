// One login in a real browser is enough: the history's previews and the designer's camera
// sit behind the same login as the pages, and Chromium sends what the person typed to them
// without asking again.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';
import { ADMIN_PASSWORD, BASE_URL, PRINT_SUCCESS, Service } from './harness.mjs';

const AUTHORIZATION = `Basic ${Buffer.from(`admin:${ADMIN_PASSWORD}`).toString('base64')}`;
const DESIGN = {
  label_width_mm: 40, label_height_mm: 30, canvas_width_front: 400, canvas_height_front: 300,
  elements: [{ type: 'table', x: 20, y: 20, width: 200, height: 100, rows: 2, cols: 2, id: 'table-1' }],
};

// A browser profile without stored credentials. Every login prompt it raises is counted and
// answered with the password, as a person typing it would.
async function browserThatCountsPrompts() {
  const profile = mkdtempSync(path.join(tmpdir(), 'labeld-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const prompts = [];
  return {
    context,
    prompts,
    async newPage() {
      const page = await context.newPage();
      const cdp = await context.newCDPSession(page);
      cdp.on('Fetch.requestPaused', ({ requestId }) => cdp.send('Fetch.continueRequest', { requestId }).catch(() => {}));
      cdp.on('Fetch.authRequired', ({ requestId, request, authChallenge }) => {
        prompts.push(`${new URL(request.url).pathname} (${authChallenge.realm})`);
        cdp.send('Fetch.continueWithAuth', {
          requestId,
          authChallengeResponse: { response: 'ProvideCredentials', username: 'admin', password: ADMIN_PASSWORD },
        }).catch(() => {});
      });
      await cdp.send('Fetch.enable', { handleAuthRequests: true, patterns: [{ urlPattern: '*' }] });
      return page;
    },
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

async function previewsLoaded(page) {
  await page.waitForFunction(() => Array.from(document.querySelectorAll('.task-card img')).every((img) => img.complete));
  return page.$$eval('.task-card img', (images) => images.map((img) => img.naturalWidth));
}

// The status of the designer's camera stream. The service sends it together with the
// stream's first picture, so 200 means a picture reached the page. Whether Chromium has drawn
// it yet is left open: the stream repeats its picture as fast as the connection takes it,
// and on a busy machine the browser may still be decoding when a test would look.
function cameraAnswer(page) {
  return page.waitForResponse((response) => new URL(response.url()).pathname === '/video_feed')
    .then((response) => response.status());
}

describe('one login', () => {
  const service = new Service({ camera: true });
  let preview;
  before(async () => {
    await service.start();
    const printed = await fetch(`${BASE_URL}/print_label_wysiwyg`, {
      method: 'POST',
      headers: { Authorization: AUTHORIZATION, 'Content-Type': 'application/json' },
      body: JSON.stringify(DESIGN),
    });
    assert.equal((await printed.json()).message, PRINT_SUCCESS);
    const page = await (await fetch(`${BASE_URL}/history`, { headers: { Authorization: AUTHORIZATION } })).text();
    [, preview] = page.match(/src="(\/static\/history\/[^"]+\.png)"/);
  });
  after(() => service.dispose());

  test('without it, neither a preview nor the camera is shown', async () => {
    for (const target of [preview, '/video_feed']) {
      const answer = await fetch(`${BASE_URL}${target}`);
      assert.equal(answer.status, 401, target);
      assert.equal(answer.headers.get('www-authenticate'), 'Basic realm="Authentication Required"');
    }
  });

  for (const first of ['/history', '/']) {
    test(`after logging in at ${first}, previews and camera show without another prompt`, async () => {
      const browser = await browserThatCountsPrompts();
      try {
        const page = await browser.newPage();
        for (const target of first === '/' ? ['/', '/history'] : ['/history', '/']) {
          if (target === '/history') {
            await page.goto(`${BASE_URL}${target}`);
            assert.deepEqual(await previewsLoaded(page), [319], 'the preview loaded at the printer\'s width in dots');
          } else {
            const camera = cameraAnswer(page);
            await page.goto(`${BASE_URL}${target}`);
            assert.equal(await camera, 200, 'the camera stream came with the login');
          }
        }
        assert.deepEqual(browser.prompts, [`${first} (Authentication Required)`]);
      } finally {
        await browser.close();
      }
    });
  }
});
