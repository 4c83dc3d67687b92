// The designer page in a real browser against the real service.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PRINT_SUCCESS, useServiceAndBrowser, withPage } from './harness.mjs';
import { canvasInk, canvasNodes, centreOfElement, dotPreviewImage, drag, handle, openDesigner, printAndCapture, printerFontLoaded, statusOf } from './designer_page.mjs';
import { decodeColourPng, decodeGreyPng, encodeRgbaPng, inkBox, pngSize } from './png.mjs';

// A 2400 x 1600 photo-sized picture: a dark 2000 x 1200 block in a 200-pixel transparent margin.
const PICTURE = encodeRgbaPng(2400, 1600, (x, y) => {
  const inside = x >= 200 && x < 2200 && y >= 200 && y < 1400;
  return inside ? [20, 30, 40, 255] : [255, 255, 255, 0];
});

// The box on the canvas that the service computes from an element's geometry: the scaled node
// turned about its origin, as an axis-aligned rectangle.
function renderArea(e) {
  const w = e.width * e.scaleX;
  const h = e.height * e.scaleY;
  const rad = e.rotation * 0.017453292519943295;
  const c = Math.cos(rad);
  const s = Math.sin(rad);
  const xs = [0, w, 0, w].map((cx, i) => cx * c - [0, 0, h, h][i] * s);
  const ys = [0, w, 0, w].map((cx, i) => cx * s + [0, 0, h, h][i] * c);
  return {
    x: e.x + Math.min(...xs),
    y: e.y + Math.min(...ys),
    width: Math.max(...xs) - Math.min(...xs),
    height: Math.max(...ys) - Math.min(...ys),
  };
}

describe('designer', () => {
  const session = useServiceAndBrowser();
  const { service } = session;

  test('a label designed with the mouse prints exactly the geometry the canvas shows, then re-prints from the history', async () => {
    await withPage(session.browser, 'designer-print-and-reprint', async (page) => {
      await openDesigner(page);
      await page.fill('#label-width', '50');
      await page.fill('#copies', '2');
      await page.press('#copies', 'Tab');

      await page.click('#add-text');
      await page.fill('#prop-content', 'Hello\nLabel');
      await page.press('#prop-content', 'Tab');
      await drag(page, await centreOfElement(page, 0), { x: -120, y: -90 });

      await page.setInputFiles('#picture-file', { name: 'photo.png', mimeType: 'image/png', buffer: PICTURE });
      await page.waitForFunction(() => Konva.stages[0].getLayers()[1].getChildren().length === 2);
      await drag(page, await handle(page, 'bottom-right'), { x: 40, y: 30 });
      await drag(page, await centreOfElement(page, 1), { x: 150, y: 60 });

      await page.click('#add-table');
      await page.fill('#prop-rows', '4');
      await page.fill('#prop-cols', '2');
      await page.press('#prop-cols', 'Tab');
      const rotater = await handle(page, 'rotater');
      const centre = await centreOfElement(page, 2);
      await drag(page, rotater, { x: centre.x - rotater.x + 150, y: centre.y - rotater.y });
      await drag(page, await centreOfElement(page, 2), { x: -140, y: 90 });

      const nodes = await canvasNodes(page);
      const request = await printAndCapture(page);
      assert.equal(request.headers()['content-type'], 'application/json');
      const body = request.postDataJSON();

      assert.deepEqual(Object.keys(body).sort(), ['canvas_height_front', 'canvas_width_front', 'copies', 'elements', 'label_height_mm', 'label_width_mm']);
      assert.equal(body.label_width_mm, 50);
      assert.equal(body.label_height_mm, 30);
      assert.equal(body.copies, 2);
      assert.ok(Number.isInteger(body.copies));
      assert.equal(body.canvas_width_front / body.canvas_height_front, 50 / 30, 'the canvas has the label\'s proportions');
      assert.deepEqual(body.elements.map((e) => e.type), ['text', 'image', 'table'], 'elements go in paint order');

      body.elements.forEach((element, i) => {
        const node = nodes[i];
        for (const key of ['x', 'y', 'width', 'height', 'scaleX', 'scaleY', 'rotation']) {
          assert.equal(typeof element[key], 'number', `${element.type}.${key} is a number`);
          assert.equal(element[key], node[key], `${element.type}.${key} is the canvas value`);
        }
        const area = renderArea(element);
        for (const key of ['x', 'y', 'width', 'height']) {
          assert.ok(Math.abs(area[key] - node.box[key]) < 1e-6, `${element.type}: the service's ${key} ${area[key]} is the canvas's ${node.box[key]}`);
        }
      });

      const [text, picture, table] = body.elements;
      assert.equal(text.content, 'Hello\nLabel');
      assert.equal(typeof text.fontSize, 'number');
      assert.ok(text.x < (body.canvas_width_front - text.width) / 2 - 20, 'the text was dragged away from the centre');

      assert.ok(picture.scaleX > 1.05 && picture.scaleY > 1.05, `the handle scaled the picture (${picture.scaleX}, ${picture.scaleY})`);
      assert.match(picture.src, /^data:image\/png;base64,/);
      const sent = pngSize(Buffer.from(picture.src.split(',')[1], 'base64'));
      const dotsPerPx = Math.trunc((50 * 203) / 25.4) / body.canvas_width_front;
      assert.ok(sent.width <= Math.ceil(2 * picture.width * dotsPerPx) + 1, `a ${sent.width}-pixel picture for a ${picture.width * dotsPerPx}-dot box`);
      assert.ok(Math.abs(sent.width / sent.height - 2000 / 1200) < 0.01, 'the transparent margin was cut off, as the service would');

      assert.equal(table.rows, 4);
      assert.equal(table.cols, 2);
      assert.equal(typeof table.id, 'string');
      assert.equal(Math.round(table.rotation), 90, 'the rotation handle snapped to a quarter turn');

      assert.deepEqual(await statusOf(page), { kind: 'ok', text: PRINT_SUCCESS });
      await service.waitForPrinted('PRINT 2');
      assert.ok(service.printed().startsWith('SIZE 50 mm,30 mm\r\n'));

      await page.click('#history-link');
      const card = page.locator('.task-card').first();
      await card.locator('dd', { hasText: '50 × 30 mm' }).waitFor();
      await page.waitForFunction(() => document.querySelector('.task-card img')?.naturalWidth > 0);
      assert.equal(await card.locator('img').evaluate((img) => img.naturalWidth), Math.trunc((50 * 203) / 25.4));
      await card.getByRole('button', { name: '重新打印' }).click();
      const status = card.locator('.status');
      await status.filter({ hasText: 'added to print queue for re-print' }).waitFor();
      assert.equal(await status.getAttribute('data-kind'), 'ok');
      await service.waitForPrinted('PRINT 1\r\n');
    });
  });

  // The printed ink must cover what the canvas shows, to within the few dots that whole dots
  // cost.
  const placements = [
    { name: 'text', add: async (page) => { await page.click('#add-text'); await page.fill('#prop-content', 'Ag 42'); }, edit: { x: 3, y: 4 } },
    { name: 'two-line text', add: async (page) => { await page.click('#add-text'); await page.fill('#prop-content', 'top\nBOTTOM line'); }, edit: { x: 10, y: 12, w: 25 } },
    { name: 'rotated text', add: async (page) => { await page.click('#add-text'); await page.fill('#prop-content', 'Hello'); }, edit: { x: 8, y: 8, rotation: 30 } },
    { name: 'table', add: (page) => page.click('#add-table'), edit: { x: 6, y: 5, w: 30, h: 20 } },
    { name: 'rotated table', add: (page) => page.click('#add-table'), edit: { x: 20, y: 4, w: 18, h: 10, rotation: 30 } },
    { name: 'picture on its side', add: (page) => page.setInputFiles('#picture-file', { name: 'photo.png', mimeType: 'image/png', buffer: PICTURE }), edit: { x: 30, y: 2, w: 20, rotation: 90 } },
  ];
  for (const { name, add, edit } of placements) {
    test(`a ${name} prints where and as large as the canvas shows it`, async () => {
      await withPage(session.browser, `designer-placement-${name.replaceAll(' ', '-')}`, async (page) => {
        await openDesigner(page);
        await printerFontLoaded(page);
        await add(page);
        await page.waitForFunction(() => Konva.stages[0].getLayers()[1].getChildren().length === 1);
        for (const [prop, value] of Object.entries(edit)) {
          await page.fill(`#props [data-prop="${prop}"]`, String(value));
          await page.press(`#props [data-prop="${prop}"]`, 'Tab');
        }
        const shown = await canvasInk(page);
        const image = decodeGreyPng(await service.renderedBy(async () => {
          await printAndCapture(page);
          assert.equal((await statusOf(page)).kind, 'ok');
        }));
        const dotsPerPxX = image.width / 400;
        const dotsPerPxY = image.height / 300;
        const expected = {
          left: shown.left * dotsPerPxX,
          top: shown.top * dotsPerPxY,
          right: shown.right * dotsPerPxX,
          bottom: shown.bottom * dotsPerPxY,
        };
        const ink = inkBox(image);
        assert.ok(ink, 'something was printed');
        for (const side of ['left', 'top', 'right', 'bottom']) {
          assert.ok(Math.abs(ink[side] - expected[side]) <= 3, `${side}: printed at ${ink[side]}, shown at ${expected[side].toFixed(1)} (ink ${JSON.stringify(ink)})`);
        }
      });
    });
  }

  test('the design survives a reload, undo brings back a cleared design, after a reload too', async () => {
    await withPage(session.browser, 'designer-reload-and-clear', async (page) => {
      await openDesigner(page);
      await page.fill('#label-height', '25');
      await page.press('#label-height', 'Tab');
      await page.click('#add-text');
      await page.fill('#prop-content', 'kept');
      await page.press('#prop-content', 'Tab');
      await page.click('#add-table');
      await page.fill('#prop-x', '7.5');
      await page.press('#prop-x', 'Tab');
      const before = await canvasNodes(page);

      await page.reload();
      await page.waitForFunction(() => globalThis.Konva?.stages?.[0]?.getLayers()[1].getChildren().length === 2);
      assert.deepEqual(await canvasNodes(page), before);
      assert.equal(await page.inputValue('#label-height'), '25');
      assert.equal(await page.evaluate(() => Konva.stages[0].getLayers()[1].getChildren()[0].getAttr('content')), 'kept');

      await page.click('#clear');
      assert.equal((await canvasNodes(page)).length, 0);
      await page.reload();
      await page.waitForFunction(() => globalThis.Konva?.stages?.length === 1);
      assert.equal((await canvasNodes(page)).length, 0, 'clearing is kept too');
      await page.click('#undo');
      assert.deepEqual(await canvasNodes(page), before, 'undo after the reload brings the cleared design back');
      await page.reload();
      await page.waitForFunction(() => globalThis.Konva?.stages?.[0]?.getLayers()[1].getChildren().length === 2);
    });
  });

  test('keyboard edits: nudge, duplicate, restack, delete and undo', async () => {
    await withPage(session.browser, 'designer-keyboard', async (page) => {
      await openDesigner(page);
      await page.click('#add-table');
      const [start] = await canvasNodes(page);
      await page.keyboard.press('ArrowRight');
      await page.keyboard.press('Shift+ArrowDown');
      await page.keyboard.press('Control+d');
      let nodes = await canvasNodes(page);
      assert.equal(nodes.length, 2);
      assert.deepEqual([nodes[0].x, nodes[0].y], [start.x + 1, start.y + 10]);
      assert.deepEqual([nodes[1].x, nodes[1].y], [start.x + 21, start.y + 30], 'the copy sits offset above the original');

      await page.keyboard.press('Control+BracketLeft');
      nodes = await canvasNodes(page);
      assert.equal(nodes[0].x, start.x + 21, 'the copy went below the original');
      await page.keyboard.press('Delete');
      assert.equal((await canvasNodes(page)).length, 1);
      await page.keyboard.press('Control+z');
      assert.equal((await canvasNodes(page)).length, 2);
    });
  });

  test('text typed past the label\'s edge is flagged while typing and named beside the print button, which still prints', async () => {
    await withPage(session.browser, 'designer-text-off-the-label', async (page) => {
      await openDesigner(page);
      await page.click('#add-text');
      const warnings = () => page.evaluate(() => ({
        props: document.querySelector('#props-overflow').hidden ? null : document.querySelector('#props-overflow').textContent,
        print: document.querySelector('#print-warning').hidden ? null : document.querySelector('#print-warning').textContent,
      }));
      assert.deepEqual(await warnings(), { props: null, print: null }, 'a new text in the middle fits');

      // Typed key by key into the focused field, never leaving it.
      await page.keyboard.type('Hello 标签 No.42 Batch A');
      const [node] = await canvasNodes(page);
      assert.ok(node.x + node.width * node.scaleX > 400, `the text reaches past the 40 mm label (${JSON.stringify(node)})`);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'prop-content');
      assert.equal(Number(await page.inputValue('#prop-w')), Math.round(node.width * node.scaleX * 10) / 100, 'the width field follows the typing');
      const flagged = await warnings();
      assert.match(flagged.props ?? '', /右边 \d+(\.\d)? mm/);
      assert.match(flagged.print ?? '', /Hello 标签/);

      await page.fill('#prop-font-size', '25');
      assert.match(await page.textContent('#font-size-mm'), /2\.5 mm/, 'the font size says how large it prints');

      const request = await printAndCapture(page);
      assert.equal(request.postDataJSON().elements[0].content, 'Hello 标签 No.42 Batch A');
      assert.equal((await statusOf(page)).kind, 'ok', 'the warning does not stop the print');

      await page.fill('#prop-content', 'Hello');
      assert.deepEqual(await warnings(), { props: null, print: null }, 'a text that fits again clears the warnings');
    });
  });

  test('the canvas shows its keyboard focus with a whole frame, and the arrow keys move the selection', async () => {
    await withPage(session.browser, 'designer-canvas-focus', async (page) => {
      await page.setViewportSize({ width: 1280, height: 800 });
      await openDesigner(page);
      await page.click('#add-table');
      await page.focus('#clear');
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'stage', 'Tab goes from the toolbar to the canvas');

      const frame = await page.locator('#stage-wrap').boundingBox();
      const band = 6;
      const shot = decodeColourPng(await page.screenshot({
        clip: { x: frame.x - band, y: frame.y - band, width: frame.width + 2 * band, height: frame.height + 2 * band },
      }));
      const isAccent = ([r, g, b]) => Math.abs(r - 0x2f) < 40 && Math.abs(g - 0x6f) < 40 && Math.abs(b - 0xde) < 40;
      // Along each side, the share of positions where the band just outside the frame shows
      // the focus colour.
      const sides = {
        top: (t) => [[t, 0], [t, band]],
        bottom: (t) => [[t, shot.height - band], [t, shot.height]],
        left: (t) => [[0, t], [band, t]],
        right: (t) => [[shot.width - band, t], [shot.width, t]],
      };
      for (const [side, across] of Object.entries(sides)) {
        const length = side === 'top' || side === 'bottom' ? shot.width : shot.height;
        let ringed = 0;
        let total = 0;
        for (let t = Math.round(length * 0.1); t < length * 0.9; t += 1) {
          const [[x0, y0], [x1, y1]] = across(t);
          let found = false;
          for (let x = x0; x <= Math.min(x1, shot.width - 1) && !found; x += 1) {
            for (let y = y0; y <= Math.min(y1, shot.height - 1) && !found; y += 1) found = isAccent(shot.rgb(x, y));
          }
          total += 1;
          ringed += found ? 1 : 0;
        }
        assert.ok(ringed / total > 0.95, `the focus frame is drawn along the ${side} side (${ringed} of ${total})`);
      }

      const [before] = await canvasNodes(page);
      await page.keyboard.press('ArrowLeft');
      const [after] = await canvasNodes(page);
      assert.equal(after.x, before.x - 1);
    });
  });

  test('the rotation handle goes below a text at the label\'s top and back above it once the text moves down', async () => {
    await withPage(session.browser, 'designer-rotater-side', async (page) => {
      await openDesigner(page);
      await page.click('#add-text');
      const rotaterAbove = async (y) => {
        await page.fill('#prop-y', String(y));
        await page.press('#prop-y', 'Tab');
        return page.evaluate(() => {
          const transformer = Konva.stages[0].findOne('Transformer');
          return transformer.findOne('.rotater').getClientRect().y < transformer.nodes()[0].getClientRect().y;
        });
      };
      assert.equal(await rotaterAbove(0), false, 'at the top the handle is not cut off above the stage');
      assert.equal(await rotaterAbove(15), true, 'with room above, the handle is above again');
    });
  });

  test('the print-effect view shows the label as the printer\'s black and white dots', async () => {
    await withPage(session.browser, 'designer-dot-preview', async (page) => {
      await openDesigner(page);
      await page.click('#add-table');
      await page.check('#dot-preview');
      const image = await dotPreviewImage(page);
      const black = image.grey.filter((v) => v === 0).length;
      const grey = image.grey.filter((v) => v !== 0 && v !== 255).length;
      const shown = await page.evaluate(() => Konva.stages[0].getLayers()[2].visible());
      assert.deepEqual({ width: image.width, height: image.height, black: black > 0, grey, shown }, { width: 319, height: 239, black: true, grey: 0, shown: true });
    });
  });

  const cameraAnswers = [
    { name: 'a picture', reply: { status: 200, contentType: 'image/png', body: encodeRgbaPng(8, 6, () => [90, 90, 90, 255]) }, shown: true },
    { name: '503', reply: { status: 503, contentType: 'text/plain; charset=utf-8', body: 'Camera not available' }, shown: false },
  ];
  for (const { name, reply, shown } of cameraAnswers) {
    test(`the camera panel is ${shown ? 'shown' : 'hidden'} when the stream answers ${name}`, async () => {
      await withPage(session.browser, `designer-camera-${shown ? 'shown' : 'hidden'}`, async (page) => {
        let asked = false;
        await page.route('**/video_feed', (route) => {
          asked = true;
          return route.fulfill(reply);
        });
        await openDesigner(page);
        await page.waitForFunction(() => document.querySelector('#camera').complete);
        assert.ok(asked);
        assert.equal(await page.isVisible('#camera-panel'), shown);
      });
    });
  }

  test('on a tablet-sized screen the whole label fits and tapping selects', async () => {
    await withPage(session.browser, 'designer-tablet', async (page) => {
      await page.setViewportSize({ width: 800, height: 1180 });
      await openDesigner(page);
      await page.click('#add-table');
      await page.click('#stage', { position: { x: 3, y: 3 } });
      assert.equal(await page.isVisible('#props'), false, 'a tap beside the label clears the selection');
      const label = await page.evaluate(() => {
        const stage = Konva.stages[0];
        const rect = stage.content.getBoundingClientRect();
        return { right: rect.right, width: document.documentElement.scrollWidth };
      });
      assert.ok(label.right <= 800 && label.width <= 800, `nothing runs off the screen (${JSON.stringify(label)})`);
      const centre = await centreOfElement(page, 0);
      await page.mouse.click(centre.x, centre.y);
      assert.equal(await page.isVisible('#props'), true);
    });
  });

  test('a failed print shows the reason instead of a success', async () => {
    await withPage(session.browser, 'designer-print-failures', async (page) => {
      await openDesigner(page);
      await page.click('#add-text');
      const failures = [
        { reply: { status: 500, contentType: 'application/json', body: '{"message":"Server internal error: disk full","status":"error"}\n' }, shows: /500.*Server internal error: disk full/ },
        { reply: { status: 500, contentType: 'text/html; charset=utf-8', body: '<h1>Internal Server Error</h1>' }, shows: /打印服务出错（HTTP 500）/ },
        { reply: null, shows: /无法连接到打印服务/ },
      ];
      for (const { reply, shows } of failures) {
        await page.route('**/print_label_wysiwyg', (route) => (reply ? route.fulfill(reply) : route.abort('connectionrefused')));
        await printAndCapture(page);
        const status = await statusOf(page);
        assert.equal(status.kind, 'error');
        assert.match(status.text, shows);
        await page.unroute('**/print_label_wysiwyg');
      }

      await page.fill('#copies', '0');
      await page.click('#print');
      assert.match((await statusOf(page)).text, /份数/, 'an impossible copy count is refused before sending');
      await page.fill('#copies', '1');
    });
  });

  // Last: it restarts the service with another password, as if it was changed while the page
  // stayed open.
  test('a print refused with 401 tells the person to log in again', async () => {
    await withPage(session.browser, 'designer-print-401', async (page) => {
      await openDesigner(page);
      await page.click('#add-text');
      await service.stop();
      await service.start('a-new-password');
      const request = await printAndCapture(page);
      assert.equal((await request.response()).status(), 401);
      const status = await statusOf(page);
      assert.equal(status.kind, 'error');
      assert.match(status.text, /401/);
      assert.match(status.text, /重新登录/);
    });
  });
});
