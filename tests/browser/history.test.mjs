// The history page in a real browser against the real service.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { ADMIN_PASSWORD, BASE_URL, PRINT_SUCCESS, useServiceAndBrowser, withPage } from './harness.mjs';
import { encodeRgbaPng } from './png.mjs';

const AUTHORIZATION = `Basic ${Buffer.from(`admin:${ADMIN_PASSWORD}`).toString('base64')}`;
const TINY_PNG = encodeRgbaPng(4, 3, () => [0, 0, 0, 255]);

async function printDesign(design) {
  const response = await fetch(`${BASE_URL}/print_label_wysiwyg`, {
    method: 'POST',
    headers: { Authorization: AUTHORIZATION, 'Content-Type': 'application/json' },
    body: JSON.stringify(design),
  });
  assert.deepEqual(await response.json(), { message: PRINT_SUCCESS, status: 'success' });
}

function writeTask(service, name, record) {
  const folder = path.join(service.workDir, 'history', name);
  mkdirSync(folder, { recursive: true });
  writeFileSync(path.join(folder, 'metadata.json'), JSON.stringify(record, null, 2));
}

function cards(page) {
  return page.$$eval('.task-card', (items) => items.map((card) => {
    const image = card.querySelector('img');
    return {
      id: card.querySelector('.task-id').textContent,
      time: card.querySelector('.task-time').textContent,
      facts: Array.from(card.querySelectorAll('.task-facts div'), (d) => `${d.querySelector('dt').textContent} ${d.querySelector('dd').textContent}`),
      imageWidth: image ? image.naturalWidth : null,
      reprint: card.querySelector('button.reprint') !== null,
      note: card.querySelector('.no-preview, .task-note')?.textContent ?? null,
    };
  }));
}

describe('history', () => {
  const session = useServiceAndBrowser();
  const { service } = session;

  test('an empty history says so and links back to the designer', async () => {
    await withPage(session.browser, 'history-empty', async (page) => {
      await page.goto(`${BASE_URL}/history`);
      assert.equal((await cards(page)).length, 0);
      assert.match(await page.textContent('.empty'), /还没有打印记录/);
      await page.click('.empty a');
      assert.equal(new URL(page.url()).pathname, '/');
    });
  });

  test('tasks are listed newest first with preview, size, copies and element count; only prints can be printed again', async () => {
    await printDesign({
      label_width_mm: 40, label_height_mm: 30, canvas_width_front: 400, canvas_height_front: 300, copies: 3,
      elements: [{ type: 'table', x: 20, y: 20, width: 200, height: 100, rows: 2, cols: 2, id: 'table-1' },
        { type: 'image', x: 250, y: 20, width: 40, height: 30, src: `data:image/png;base64,${TINY_PNG.toString('base64')}` }],
    });
    mkdirSync(path.join(service.workDir, 'static', 'uploads'), { recursive: true });
    writeFileSync(path.join(service.workDir, 'static', 'uploads', 'old photo.png'), TINY_PNG);
    writeTask(service, 'photo_20200101_120000', { timestamp: '20200101_120000', job_type: 'default_image_print', image_path: 'static/uploads/old photo.png' });
    // A record edited by hand: markup in its values and a data URL in an element, and a
    // preview that no longer exists.
    writeTask(service, 'wysiwyg_20000101_000000', {
      timestamp: '<img src=x id=injected>', job_type: 'wysiwyg_print', label_width_mm: '<b>40</b>', label_height_mm: 30,
      canvas_width_front: 400, canvas_height_front: 300,
      elements: [{ type: 'image', src: 'data:image/png;base64,c2VjcmV0LWRhdGEtdXJs' }], copies: 1,
      pages: ['wysiwyg_20000101_000000/label_preview__20000101_000000.png'],
    });

    await withPage(session.browser, 'history-list', async (page) => {
      await page.goto(`${BASE_URL}/history`);
      await page.waitForFunction(() => Array.from(document.querySelectorAll('.task-card img')).every((img) => img.complete));
      const [printed, edited, photo] = await cards(page);

      assert.match(printed.id, /^wysiwyg_\d{8}_\d{6}$/);
      assert.match(printed.time, /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/, 'the time is shown readably');
      assert.deepEqual(printed.facts, ['尺寸 40 × 30 mm', '份数 3', '元素 2 个']);
      assert.equal(printed.imageWidth, 319, 'the preview loaded at the printer\'s width in dots');
      assert.equal(printed.reprint, true);

      assert.equal(edited.id, 'wysiwyg_20000101_000000');
      assert.equal(edited.time, '<img src=x id=injected>', 'a value from a record is shown as text');
      assert.deepEqual(edited.facts, ['尺寸 <b>40</b> × 30 mm', '份数 1', '元素 1 个']);
      assert.equal(edited.note, '预览图无法加载');
      assert.equal(await page.$('#injected'), null);

      assert.equal(photo.id, 'photo_20200101_120000');
      assert.equal(photo.imageWidth, 4, 'an older image task shows its picture');
      assert.equal(photo.reprint, false);
      assert.match(photo.note, /不能重新打印/);

      const html = await (await fetch(`${BASE_URL}/history`, { headers: { Authorization: AUTHORIZATION } })).text();
      assert.ok(!html.includes('data:'), 'no data URL of a record reaches the page');
    });
  });

  test('re-print shows the service\'s answer, success or failure', async () => {
    await withPage(session.browser, 'history-reprint', async (page) => {
      await page.goto(`${BASE_URL}/history`);
      const outcomes = [
        { card: 0, kind: 'ok', text: /^任务 'wysiwyg_\d{8}_\d{6}' added to print queue for re-print\.$/ },
        { card: 1, kind: 'error', text: /Image file missing for WYSIWYG re-print task\./ },
      ];
      for (const { card, kind, text } of outcomes) {
        const item = page.locator('.task-card').nth(card);
        await item.getByRole('button', { name: '重新打印' }).click();
        const status = item.locator('.status');
        await page.waitForFunction((el) => el.dataset.kind && el.dataset.kind !== 'busy', await status.elementHandle());
        assert.equal(await status.getAttribute('data-kind'), kind);
        assert.match(await status.textContent(), text);
      }
      await service.waitForPrinted('PRINT 1\r\n');
    });
  });
});
