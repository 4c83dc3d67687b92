// The designer on a phone held upright: a 390 x 844 touch screen.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { useServiceAndBrowser, withPage } from './harness.mjs';
import { canvasNodes, onPage, openDesigner, tapWhereShown } from './designer_page.mjs';

const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };

// Which of the named parts a person can see: wholly inside the screen and not covered by
// anything else at their centre. 'label' is the label on the canvas.
function visibleParts(page, selectors) {
  return page.evaluate((wanted) => {
    const stage = Konva.stages[0];
    const canvas = stage.content.getBoundingClientRect();
    const paper = stage.getLayers()[0].getChildren()[0].getClientRect();
    const rectOf = (selector) => {
      if (selector !== 'label') return document.querySelector(selector).getBoundingClientRect();
      return { left: canvas.left + paper.x, top: canvas.top + paper.y, right: canvas.left + paper.x + paper.width, bottom: canvas.top + paper.y + paper.height };
    };
    const seen = {};
    for (const selector of wanted) {
      const rect = rectOf(selector);
      const inside = rect.top >= 0 && rect.left >= 0 && rect.bottom <= innerHeight && rect.right <= innerWidth && rect.bottom > rect.top;
      const onTop = document.elementFromPoint((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
      const target = selector === 'label' ? stage.content : document.querySelector(selector);
      seen[selector] = inside && onTop !== null && (target.contains(onTop) || onTop.contains(target));
    }
    return seen;
  }, selectors);
}

function allTrue(selectors) {
  return Object.fromEntries(selectors.map((selector) => [selector, true]));
}

describe('designer on a phone', () => {
  const session = useServiceAndBrowser(PHONE);

  test('the label, the new element\'s main properties and the print button stay in sight while editing', async () => {
    await withPage(session.browser, 'designer-phone', async (page) => {
      await openDesigner(page);
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390, 'nothing runs off the side');
      await tapWhereShown(page, '#add-text');

      const editing = ['label', '#prop-x', '#prop-y', '#prop-w', '#prop-h', '#prop-content', '#print'];
      assert.deepEqual(await visibleParts(page, editing), allTrue(editing), 'after adding a text');

      await tapWhereShown(page, '#prop-content');
      await page.fill('#prop-content', 'Batch 42');
      assert.deepEqual(await visibleParts(page, ['label', '#prop-content', '#print']), allTrue(['label', '#prop-content', '#print']), 'while typing its content');

      await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
      const settings = ['label', '#label-width', '#copies', '#print'];
      assert.deepEqual(await visibleParts(page, settings), allTrue(settings), 'with the label settings scrolled into view');
    });
  });

  test('the hints speak of tapping, not of a keyboard or of dragging files', async () => {
    await withPage(session.browser, 'designer-phone-hints', async (page) => {
      await openDesigner(page);
      const hints = await page.locator('.hint:visible').allTextContents();
      assert.ok(hints.some((hint) => hint.includes('点“图片”')), `a hint tells how to add a picture (${hints.join(' | ')})`);
      for (const hint of hints) assert.doesNotMatch(hint, /Ctrl|拖放/, `"${hint}" fits a touch screen`);
    });
  });

  test('the handles of a small text at the label\'s top lie inside the stage, clear of each other and of the text, and its rotater turns it by touch', async () => {
    await withPage(session.browser, 'designer-phone-handles', async (page) => {
      await openDesigner(page);
      await tapWhereShown(page, '#add-text');
      await tapWhereShown(page, '#prop-y');
      await page.fill('#prop-y', '0');
      await page.evaluate(() => document.activeElement.blur());
      const layout = await page.evaluate(() => {
        const stage = Konva.stages[0];
        const transformer = stage.findOne('Transformer');
        const anchors = transformer.getChildren((n) => n.hasName('_anchor') && n.isVisible()).map((n) => ({ name: n.name(), box: n.getClientRect() }));
        return { width: stage.width(), height: stage.height(), anchors, node: transformer.nodes()[0].getClientRect() };
      });
      const meet = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
      for (const { name, box } of layout.anchors) {
        assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= layout.width && box.y + box.height <= layout.height, `${name} lies inside the stage: ${JSON.stringify(box)}`);
        assert.ok(box.width >= 16, `${name} is large enough for a finger`);
        assert.ok(!meet(box, layout.node), `${name} leaves the text uncovered`);
        for (const other of layout.anchors) {
          if (other.name !== name) assert.ok(!meet(box, other.box), `${name} and ${other.name} do not overlap`);
        }
      }

      const rotater = layout.anchors.find((a) => a.name.includes('rotater')).box;
      const from = await onPage(page, { x: rotater.x + rotater.width / 2, y: rotater.y + rotater.height / 2 });
      const centre = await onPage(page, { x: layout.node.x + layout.node.width / 2, y: layout.node.y + layout.node.height / 2 });
      const radius = Math.hypot(from.x - centre.x, from.y - centre.y);
      const start = Math.atan2(from.y - centre.y, from.x - centre.x);
      const touch = await page.context().newCDPSession(page);
      await touch.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [from] });
      for (let step = 1; step <= 10; step += 1) {
        const angle = start + (step / 10) * (Math.PI / 3);
        await touch.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x: centre.x + radius * Math.cos(angle), y: centre.y + radius * Math.sin(angle) }] });
      }
      await touch.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      const [node] = await canvasNodes(page);
      assert.ok(Math.abs(node.rotation - 60) < 8, `a 60° turn of the finger turned the text by ${node.rotation}°`);
    });
  });

  test('the toolbar shows that more of it lies beyond the screen\'s edge', async () => {
    await withPage(session.browser, 'designer-phone-toolbar', async (page) => {
      await openDesigner(page);
      const faded = () => page.$eval('.toolbar', (bar) => ({ mask: getComputedStyle(bar).maskImage, more: bar.scrollWidth > bar.clientWidth }));
      const start = await faded();
      assert.ok(start.more, 'the toolbar is wider than the screen');
      assert.notEqual(start.mask, 'none', 'its right edge fades out');
      const bar = await page.locator('.toolbar').boundingBox();
      const touch = await page.context().newCDPSession(page);
      await touch.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: bar.x + bar.width - 20, y: bar.y + bar.height / 2 }] });
      for (let step = 1; step <= 10; step += 1) {
        await touch.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x: bar.x + bar.width - 20 - step * 30, y: bar.y + bar.height / 2 }] });
      }
      await touch.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      await page.waitForFunction(() => document.querySelector('.toolbar').scrollLeft > 0);
      assert.ok(await page.$eval('.toolbar', (b) => b.classList.contains('more-left')), 'once scrolled, its left edge fades');
    });
  });
});
