// Resizing and turning elements with the handles around the selection, as a person does with
// the mouse: what prints, what the fields say, undo and the kept design.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { useServiceAndBrowser, withPage } from './harness.mjs';
import { canvasNodes, drag, handle, openDesigner, printAndCapture, statusOf, turnWithHandle } from './designer_page.mjs';
import { decodeGreyPng } from './png.mjs';

// The grid lines the canvas shows on screen, read from the pixels of its element layer: rows
// and columns of the table's box that are dark along at least 90% of it. Positions and extents
// are in design pixels of the label.
function linesOnScreen(page) {
  return page.evaluate(() => {
    const stage = Konva.stages[0];
    const layer = stage.getLayers()[1];
    const canvas = layer.getCanvas();
    const ratio = canvas.getPixelRatio();
    const [zoom, , , , originX, originY] = layer.getAbsoluteTransform().getMatrix();
    const box = layer.getChildren()[0].getClientRect();
    const left = Math.floor(box.x * ratio);
    const top = Math.floor(box.y * ratio);
    const width = Math.ceil(box.width * ratio);
    const height = Math.ceil(box.height * ratio);
    const alpha = canvas.getContext()._context.getImageData(left, top, width, height).data;
    const dark = (x, y) => alpha[(y * width + x) * 4 + 3] >= 128;
    const toDesign = (pixel, origin) => (pixel / ratio - origin) / zoom;
    // Consecutive dark rows (or columns) are one line; its position is their middle, in pixels.
    const find = (count, across, isDark) => {
      const lines = [];
      let run = null;
      for (let i = 0; i <= count; i += 1) {
        let solid = 0;
        if (i < count) for (let j = 0; j < across; j += 1) solid += isDark(i, j) ? 1 : 0;
        if (i < count && solid >= 0.9 * across) {
          run = run ?? { first: i };
          run.last = i;
        } else if (run !== null) {
          lines.push((run.first + run.last + 1) / 2);
          run = null;
        }
      }
      return lines;
    };
    const paper = stage.getLayers()[0].getChildren()[0];
    return {
      label: { width: paper.width(), height: paper.height() },
      from: { x: toDesign(left, originX), y: toDesign(top, originY) },
      to: { x: toDesign(left + width, originX), y: toDesign(top + height, originY) },
      rows: find(height, width, (y, x) => dark(x, y)).map((y) => toDesign(top + y, originY)),
      cols: find(width, height, (x, y) => dark(x, y)).map((x) => toDesign(left + x, originX)),
    };
  });
}

// The share of dots along a printed line that are black. The service truncates the table's
// position to whole dots, so the line may sit a dot before the one the canvas shows it on.
function solidShare(image, along, at, from, to) {
  const black = (a, b) => {
    const [x, y] = along === 'row' ? [a, b] : [b, a];
    return x >= 0 && y >= 0 && x < image.width && y < image.height && image.grey[y * image.width + x] < 128;
  };
  let solid = 0;
  let total = 0;
  for (let a = Math.ceil(from) + 1; a < Math.floor(to) - 1; a += 1) {
    total += 1;
    if ([-1, 0, 1].some((d) => black(a, Math.floor(at) + d))) solid += 1;
  }
  return solid / total;
}

// The node attributes alone: the box derived from them may differ in its last bits after a
// design is rebuilt from its record.
async function nodeGeometry(page) {
  return (await canvasNodes(page)).map(({ box, ...attributes }) => attributes);
}

describe('designer handles', () => {
  const session = useServiceAndBrowser();
  const { service } = session;

  // A 2 x 3 table at three quarters of its size, made with the handle or kept in the browser
  // from a design whose table still carried a scale.
  const shrunkTables = [
    {
      name: 'shrunk with a corner handle',
      make: async (page) => {
        await openDesigner(page);
        await page.click('#add-table');
        await page.fill('#prop-rows', '2');
        await page.press('#prop-rows', 'Tab');
        const corner = await handle(page, 'bottom-right');
        const start = await handle(page, 'top-left');
        await drag(page, corner, { x: -(corner.x - start.x) * 0.25, y: -(corner.y - start.y) * 0.25 });
      },
    },
    {
      name: 'kept with a scale from an earlier visit',
      make: async (page) => {
        await openDesigner(page);
        await page.evaluate(() => localStorage.setItem('labeld.design', JSON.stringify({
          label_width_mm: 40,
          label_height_mm: 30,
          copies: 1,
          elements: [{ type: 'table', x: 80, y: 75, width: 240, height: 150, scaleX: 0.75, scaleY: 0.75, rotation: 0, rows: 2, cols: 3, id: 'table-1' }],
        })));
        await page.reload();
        await page.waitForFunction(() => globalThis.Konva?.stages?.[0]?.getLayers()[1].getChildren().length === 1);
      },
    },
  ];
  for (const { name, make } of shrunkTables) {
    test(`a table ${name} prints every grid line as solid as the canvas shows it`, async () => {
      await withPage(session.browser, `designer-handles-table-${name.split(' ')[0]}`, async (page) => {
        await make(page);
        const shown = await linesOnScreen(page);
        assert.equal(shown.rows.length, 3, `the canvas shows the frame and one row line (${JSON.stringify(shown)})`);
        assert.equal(shown.cols.length, 4, `the canvas shows the frame and two column lines (${JSON.stringify(shown)})`);
        const image = decodeGreyPng(await service.previewBy(async () => {
          await printAndCapture(page);
          assert.equal((await statusOf(page)).kind, 'ok');
        }));
        const dotsX = image.width / shown.label.width;
        const dotsY = image.height / shown.label.height;
        for (const y of shown.rows) {
          const share = solidShare(image, 'row', y * dotsY, shown.from.x * dotsX, shown.to.x * dotsX);
          assert.ok(share >= 0.9, `the row line at ${y.toFixed(1)} px printed ${(share * 100).toFixed(0)}% of its dots`);
        }
        for (const x of shown.cols) {
          const share = solidShare(image, 'column', x * dotsX, shown.from.y * dotsY, shown.to.y * dotsY);
          assert.ok(share >= 0.9, `the column line at ${x.toFixed(1)} px printed ${(share * 100).toFixed(0)}% of its dots`);
        }
      });
    });
  }

  test('the size and rotation fields follow the handles while they are dragged', async () => {
    await withPage(session.browser, 'designer-handles-fields', async (page) => {
      await openDesigner(page);
      await page.click('#add-table');
      const fieldsAndNode = async () => {
        const [node] = await canvasNodes(page);
        return {
          fields: {
            w: Number(await page.inputValue('#prop-w')),
            h: Number(await page.inputValue('#prop-h')),
            rotation: Number(await page.inputValue('#prop-rotation')),
          },
          node: {
            w: Math.round(node.width * node.scaleX * 10) / 100,
            h: Math.round(node.height * node.scaleY * 10) / 100,
            rotation: Math.round(node.rotation * 100) / 100,
          },
        };
      };
      const before = await fieldsAndNode();
      const seen = [];
      const look = async () => seen.push(await fieldsAndNode());
      await drag(page, await handle(page, 'bottom-right'), { x: -60, y: -45 }, look);
      await turnWithHandle(page, 45, look);
      await look();
      const [resizing, turning, after] = seen;
      assert.ok(resizing.node.w < before.node.w - 2, `the handle made the table narrower (${JSON.stringify(resizing)})`);
      assert.equal(Math.round(turning.node.rotation), 45, 'the rotation handle snapped to 45 degrees');
      for (const { fields, node } of seen) assert.deepEqual(fields, node);
      assert.deepEqual(after.node, { ...resizing.node, rotation: turning.node.rotation });
    });
  });

  test('each handle edit is one step of undo and redo, and the last one outlives a reload', async () => {
    await withPage(session.browser, 'designer-handles-undo-reload', async (page) => {
      await openDesigner(page);
      await page.click('#add-text');
      const added = await nodeGeometry(page);
      await page.keyboard.type('Hello');
      const typed = await nodeGeometry(page);
      await drag(page, await handle(page, 'bottom-right'), { x: 50, y: 20 });
      const enlarged = await nodeGeometry(page);
      await turnWithHandle(page, 120);
      const turned = await nodeGeometry(page);
      assert.ok(enlarged[0].scaleX > 1.2, `the handle enlarged the text (${enlarged[0].scaleX})`);
      assert.ok(Math.abs(turned[0].rotation - 120) < 3, `the handle turned the text (${turned[0].rotation})`);

      const content = () => page.evaluate(() => Konva.stages[0].getLayers()[1].getChildren()[0].getAttr('content'));
      const steps = [
        { key: 'Control+z', nodes: enlarged, content: 'Hello' },
        { key: 'Control+z', nodes: typed, content: 'Hello' },
        { key: 'Control+z', nodes: added, content: '新文本' },
        { key: 'Control+Shift+z', nodes: typed, content: 'Hello' },
        { key: 'Control+Shift+z', nodes: enlarged, content: 'Hello' },
        { key: 'Control+Shift+z', nodes: turned, content: 'Hello' },
      ];
      for (const [i, step] of steps.entries()) {
        await page.keyboard.press(step.key);
        assert.deepEqual(await nodeGeometry(page), step.nodes, `after ${step.key} (step ${i + 1})`);
        assert.equal(await content(), step.content, `after ${step.key} (step ${i + 1})`);
      }

      await page.reload();
      await page.waitForFunction(() => globalThis.Konva?.stages?.[0]?.getLayers()[1].getChildren().length === 1);
      assert.deepEqual(await nodeGeometry(page), turned);
    });
  });
});
