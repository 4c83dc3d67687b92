// The designer on a phone held upright: a 390 x 844 touch screen.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { useServiceAndBrowser, withPage } from './harness.mjs';
import { openDesigner, tapWhereShown } from './designer_page.mjs';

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
});
