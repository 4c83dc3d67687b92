// The designer from the keyboard alone, and work that must not be lost: edits made just before
// the page goes away, a cleared label, a blank print, a fixed mistake, a picture dropped at the
// edge.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { useServiceAndBrowser, withPage } from './harness.mjs';
import { canvasNodes, onPage, openDesigner } from './designer_page.mjs';
import { encodeRgbaPng } from './png.mjs';

const DESKTOP = { viewport: { width: 1280, height: 800 } };

// Which element the selection frame is on (its index in paint order), or null.
function selectedIndex(page) {
  return page.evaluate(() => {
    const stage = Konva.stages[0];
    const [node] = stage.findOne('Transformer').nodes();
    return node && stage.findOne('Transformer').isVisible() ? stage.getLayers()[1].getChildren().indexOf(node) : null;
  });
}

async function reloadWith(page, count) {
  await page.reload();
  await page.waitForFunction((n) => globalThis.Konva?.stages?.[0]?.getLayers()[1].getChildren().length === n, count);
}

describe('the designer keeps work', () => {
  const session = useServiceAndBrowser(DESKTOP);

  test('an element of a reloaded design is selected, moved and deleted with the keyboard alone', async () => {
    await withPage(session.browser, 'keeps-work-keyboard', async (page) => {
      await openDesigner(page);
      await page.click('#add-text');
      await page.keyboard.type('first');
      await page.click('#add-table');
      await reloadWith(page, 2);
      const before = await canvasNodes(page);

      await page.focus('#clear');
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'stage');
      assert.equal(await selectedIndex(page), null);
      await page.keyboard.press('Tab');
      assert.equal(await selectedIndex(page), 0, 'Tab on the canvas selects the first element');
      assert.match(await page.textContent('#canvas-selection'), /文本“first”/);
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('Shift+ArrowDown');
      const [moved] = await canvasNodes(page);
      assert.deepEqual([moved.x, moved.y], [before[0].x + 1, before[0].y + 10]);

      await page.keyboard.press('Tab');
      assert.equal(await selectedIndex(page), 1);
      await page.keyboard.press('Delete');
      assert.equal((await canvasNodes(page)).length, 1);
      await page.keyboard.press('Escape');
      assert.equal(await selectedIndex(page), null);
      await page.keyboard.press('Shift+Tab');
      assert.equal(await selectedIndex(page), 0, 'after Escape the keyboard selects again');
      await page.keyboard.press('Tab');
      assert.notEqual(await page.evaluate(() => document.activeElement.id), 'stage', 'past the last element Tab leaves the canvas');
    });
  });

  test('text typed and nudges made just before a reload are there after it', async () => {
    await withPage(session.browser, 'keeps-work-last-edits', async (page) => {
      await openDesigner(page);
      await page.click('#add-text');
      await page.keyboard.type('typed just now');
      await reloadWith(page, 1);
      assert.equal(await page.evaluate(() => Konva.stages[0].getLayers()[1].getChildren()[0].getAttr('content')), 'typed just now');

      const [start] = await canvasNodes(page);
      await page.focus('#stage');
      await page.keyboard.press('Tab');
      for (let i = 0; i < 5; i += 1) await page.keyboard.press('Shift+ArrowRight');
      await reloadWith(page, 1);
      assert.equal((await canvasNodes(page))[0].x, start.x + 50);
    });
  });

  test('a blank label asks before it prints, and a fixed mistake leaves the screen', async () => {
    await withPage(session.browser, 'keeps-work-blank-and-fixed', async (page) => {
      await openDesigner(page);
      let asked = null;
      page.once('dialog', (dialog) => {
        asked = dialog.message();
        return dialog.dismiss();
      });
      let requested = false;
      page.on('request', (request) => {
        if (request.url().endsWith('/print_label_wysiwyg')) requested = true;
      });
      await page.click('#print');
      assert.match(asked ?? '', /空白/);
      assert.equal(requested, false, 'nothing was sent');

      await page.fill('#label-width', '3');
      await page.click('#print');
      assert.match(await page.textContent('#print-status'), /宽度应在 5 到 300 mm/);
      await page.fill('#label-width', '20');
      assert.equal(await page.textContent('#print-status'), '', 'the complaint goes once the width is right');
    });
  });

  test('a picture dropped near the label\'s edge lands wholly on the label', async () => {
    await withPage(session.browser, 'keeps-work-drop-at-edge', async (page) => {
      await openDesigner(page);
      const png = encodeRgbaPng(200, 100, () => [0, 0, 0, 255]);
      const corner = await page.evaluate(() => {
        const stage = Konva.stages[0];
        const paper = stage.getLayers()[0].getChildren()[0].getClientRect({ skipShadow: true });
        return { x: paper.x + paper.width - 3, y: paper.y + 3 };
      });
      const at = await onPage(page, corner);
      const drop = await page.evaluateHandle(({ bytes }) => {
        const data = new DataTransfer();
        data.items.add(new File([new Uint8Array(bytes)], 'dropped.png', { type: 'image/png' }));
        return data;
      }, { bytes: Array.from(png) });
      await page.dispatchEvent('#stage-wrap', 'dragover', { dataTransfer: drop, clientX: at.x, clientY: at.y });
      await page.dispatchEvent('#stage-wrap', 'drop', { dataTransfer: drop, clientX: at.x, clientY: at.y });
      await page.waitForFunction(() => Konva.stages[0].getLayers()[1].getChildren().length === 1);
      const [node] = await canvasNodes(page);
      assert.ok(node.box.x >= 0 && node.box.y >= 0 && node.box.x + node.box.width <= 400 + 1e-6 && node.box.y + node.box.height <= 300 + 1e-6,
        `the picture lies on the 400 x 300 label: ${JSON.stringify(node.box)}`);
      assert.ok(node.box.x + node.box.width > 390 && node.box.y < 10, `and at the corner it was dropped on: ${JSON.stringify(node.box)}`);
    });
  });
});
