// What the designer shows is what prints: turned elements, see-through pixels and characters
// the printer's font lacks, compared with what reached the printer.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { useServiceAndBrowser, withPage } from './harness.mjs';
import { canvasInk, centreOfElement, dotPreviewImage, drag, openDesigner, printAndCapture, printerFontLoaded, statusOf, turnWithHandle } from './designer_page.mjs';
import { decodeGreyPng, encodeRgbaPng, inkBox } from './png.mjs';

// A black ring in a transparent square: its ink never reaches the square's corners.
const RING = encodeRgbaPng(300, 300, (x, y) => {
  const r = Math.hypot(x + 0.5 - 150, y + 0.5 - 150);
  return r <= 150 && r >= 110 ? [0, 0, 0, 255] : [255, 255, 255, 0];
});

// The label is 40 x 30 mm, 400 x 300 design pixels, 319 x 239 dots.
const DOTS_PER_PX_X = 319 / 400;
const DOTS_PER_PX_Y = 239 / 300;

async function setProperties(page, edit) {
  for (const [prop, value] of Object.entries(edit)) {
    await page.fill(`#props [data-prop="${prop}"]`, String(value));
    await page.press(`#props [data-prop="${prop}"]`, 'Tab');
  }
}

async function printedPreview(service, page) {
  return decodeGreyPng(await service.previewBy(async () => {
    await printAndCapture(page);
    assert.equal((await statusOf(page)).kind, 'ok');
  }));
}

function inDots(box) {
  return { left: box.left * DOTS_PER_PX_X, right: box.right * DOTS_PER_PX_X, top: box.top * DOTS_PER_PX_Y, bottom: box.bottom * DOTS_PER_PX_Y };
}

// Sizes within 4% or 3 dots, centres within 3 dots.
function assertSameInk(printed, shown, what) {
  const detail = `${what}: printed ${JSON.stringify(printed)}, shown ${JSON.stringify(shown)}`;
  for (const [a, b] of [['left', 'right'], ['top', 'bottom']]) {
    const printedSize = printed[b] - printed[a];
    const shownSize = shown[b] - shown[a];
    assert.ok(Math.abs(printedSize - shownSize) <= Math.max(3, 0.04 * shownSize), `${detail}: size ${printedSize} against ${shownSize.toFixed(1)}`);
    const centre = (box) => (box[a] + box[b]) / 2;
    assert.ok(Math.abs(centre(printed) - centre(shown)) <= 3, `${detail}: centre ${centre(printed)} against ${centre(shown).toFixed(1)}`);
  }
}

function density(image, box) {
  let dots = 0;
  let all = 0;
  for (let y = box.top; y < box.bottom; y += 1) {
    for (let x = box.left; x < box.right; x += 1) {
      all += 1;
      if (image.grey[y * image.width + x] < 128) dots += 1;
    }
  }
  return (100 * dots) / all;
}

describe('the designer prints what it shows', () => {
  const session = useServiceAndBrowser();
  const { service } = session;

  const turned = [
    { name: 'a "+" at 字号 200 turned 45°', add: async (page) => { await page.click('#add-text'); await page.fill('#prop-content', '+'); }, edit: { fontSize: 200, rotation: 45 } },
    { name: 'a see-through ring picture turned 45°', add: (page) => page.setInputFiles('#picture-file', { name: 'ring.png', mimeType: 'image/png', buffer: RING }), edit: { rotation: 45 } },
    { name: '". Label ." turned 30°', add: async (page) => { await page.click('#add-text'); await page.fill('#prop-content', '. Label .'); }, edit: { rotation: 30 } },
    {
      name: 'an "O" at 字号 150 turned 45° with the rotater',
      add: async (page) => {
        await page.click('#add-text');
        await page.fill('#prop-content', 'O');
        await page.fill('#prop-font-size', '150');
        await turnWithHandle(page, 45);
      },
      edit: {},
    },
  ];
  for (const { name, add, edit } of turned) {
    test(`${name} prints at the size and place the canvas and 打印效果 show`, async () => {
      await withPage(session.browser, `prints-as-shown-${name.replace(/[^a-z0-9]+/gi, '-')}`, async (page) => {
        await openDesigner(page);
        await printerFontLoaded(page);
        await add(page);
        await page.waitForFunction(() => Konva.stages[0].getLayers()[1].getChildren().length === 1);
        await setProperties(page, edit);
        await page.check('#dot-preview');
        const preview = inkBox(await dotPreviewImage(page));
        await page.uncheck('#dot-preview');
        const shown = inDots(await canvasInk(page));
        const printed = inkBox(await printedPreview(service, page));
        assertSameInk(printed, shown, 'the canvas');
        assertSameInk(printed, preview, '打印效果');
      });
    });
  }

  test('a see-through square in 打印效果 is as dense as its print, and the page composes and dithers pixels as the service does', async () => {
    // Blocks of 40 x 40 pixels, one per grey and alpha, so each block's middle keeps its value
    // through the service's resampling.
    const cases = [[0, 128], [0, 255], [0, 64], [0, 200], [0, 1], [0, 3], [90, 128], [200, 77], [128, 250], [255, 128], [30, 17], [0, 16]];
    const block = 40;
    const png = encodeRgbaPng(cases.length * block, block, (x) => {
      const [grey, alpha] = cases[Math.floor(x / block)];
      return [grey, grey, grey, alpha];
    });
    await withPage(session.browser, 'prints-as-shown-see-through', async (page) => {
      await openDesigner(page);
      await page.setInputFiles('#picture-file', { name: 'blocks.png', mimeType: 'image/png', buffer: png });
      await page.waitForFunction(() => Konva.stages[0].getLayers()[1].getChildren().length === 1);
      // Full width, so every block is 25 dots wide on the 319-dot label.
      await setProperties(page, { x: 0, y: 5, w: 40 });
      await page.check('#dot-preview');
      const preview = await dotPreviewImage(page);
      let label;
      const printed = decodeGreyPng(await service.previewBy(async () => {
        label = decodeGreyPng(await service.renderedBy(async () => {
          await printAndCapture(page);
          assert.equal((await statusOf(page)).kind, 'ok');
        }));
      }));

      // The picture spans the label's 319 dots from 5 mm down, a twelfth of its width high.
      const blockWidth = 319 / cases.length;
      const top = 50 * DOTS_PER_PX_Y;
      const bottom = (50 + 400 / cases.length) * DOTS_PER_PX_Y;
      const blockBox = (i) => ({ left: Math.ceil(i * blockWidth) + 4, right: Math.floor((i + 1) * blockWidth) - 4, top: Math.ceil(top) + 4, bottom: Math.floor(bottom) - 4 });
      const square = blockBox(0);
      const shownDensity = density(preview, square);
      const printedDensity = density(printed, square);
      assert.ok(Math.abs(shownDensity - printedDensity) <= 10, `alpha 128 black: ${shownDensity.toFixed(1)}% dots in 打印效果, ${printedDensity.toFixed(1)}% printed`);

      const computed = await page.evaluate(async ({ cases: pixels, grey, width: w, height: h }) => {
        const { composedGrey, ditherGrey } = await import('/static/designer/dither.js');
        return {
          composed: pixels.map(([g, a]) => composedGrey(255, g, g, g, a)),
          dots: Array.from(ditherGrey(Uint8Array.from(grey), w, h)),
        };
      }, { cases, grey: Array.from(label.grey), width: label.width, height: label.height });
      const middles = cases.map((_, i) => {
        const box = blockBox(i);
        return label.grey[Math.round((box.top + box.bottom) / 2) * label.width + Math.round((box.left + box.right) / 2)];
      });
      assert.deepEqual(computed.composed, middles, 'each grey and alpha lands on the label as the service puts it there');
      const differing = computed.dots.filter((dot, i) => dot !== (printed.grey[i] < 128 ? 1 : 0)).length;
      assert.equal(differing, 0, 'the page dithers the service\'s label into exactly the printed dots');
    });
  });

  test('characters the printer\'s font lacks show as the boxes they print as and are named before printing', async () => {
    await withPage(session.browser, 'prints-as-shown-missing-characters', async (page) => {
      await openDesigner(page);
      await printerFontLoaded(page);
      await page.click('#add-text');
      await page.fill('#prop-content', '😀 emoji ✓ ① ½');
      await page.press('#prop-content', 'Tab');
      const warning = page.locator('#print-glyphs');
      await warning.waitFor();
      const text = await warning.textContent();
      assert.match(text, /文本“😀 emoji/);
      assert.match(text, /😀/);
      assert.match(text, /✓/);
      assert.doesNotMatch(text.split('中的')[1], /①|½/, 'characters the font has are not named');
      const shown = inDots(await canvasInk(page));
      const printed = inkBox(await printedPreview(service, page));
      assertSameInk(printed, shown, 'the canvas');
    });
  });

  test('打印效果 follows a drag on a 300 x 300 mm label, reading pixels back the fast way', async () => {
    await withPage(session.browser, 'prints-as-shown-large-label-drag', async (page) => {
      const slowReads = [];
      page.on('console', (message) => {
        if (/willReadFrequently/.test(message.text())) slowReads.push(message.text());
      });
      await openDesigner(page);
      await printerFontLoaded(page);
      await page.fill('#label-width', '300');
      await page.fill('#label-height', '300');
      await page.press('#label-height', 'Tab');
      await page.click('#add-text');
      await page.fill('#prop-content', 'Hello 标签');
      await page.fill('#prop-font-size', '400');
      await page.check('#dot-preview');
      await dotPreviewImage(page);
      await drag(page, await centreOfElement(page, 0), { x: 90, y: 60 });
      await drag(page, await centreOfElement(page, 0), { x: -40, y: 30 });
      const preview = await dotPreviewImage(page);
      await page.uncheck('#dot-preview');
      assert.deepEqual(slowReads, [], 'the preview never reads a canvas back without willReadFrequently');
      const dotsPerPx = Math.trunc((300 * 203) / 25.4) / 3000;
      const shown = await canvasInk(page);
      const scaled = { left: shown.left * dotsPerPx, right: shown.right * dotsPerPx, top: shown.top * dotsPerPx, bottom: shown.bottom * dotsPerPx };
      assertSameInk(inkBox(preview), scaled, '打印效果 after the drags');
    });
  });
});
