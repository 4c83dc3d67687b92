// Tells the person which elements reach past the label, while they edit: a red outline over
// the selection's frame shows each such element whole, out into the grey around the label; the
// properties of the selected one say by how much; a warning beside the print button names them
// all. Printing stays possible: the warning only says what will be cut.
import { describeOverhang, elementName, overhang } from './overflow.js';
import { PX_PER_MM } from './units.js';

const OUTLINE = { stroke: '#d93025', strokeWidth: 2, strokeScaleEnabled: false, dash: [6, 4], listening: false };

export class FitWarnings {
  // overlay: a Konva layer above the elements; propsNote, printWarning: the two paragraphs.
  constructor({ overlay, propsNote, printWarning }) {
    this.outlines = new globalThis.Konva.Group({ listening: false });
    overlay.add(this.outlines);
    this.propsNote = propsNote;
    this.printWarning = printWarning;
  }

  update(nodes, selected, labelWidth, labelHeight) {
    const outside = [];
    for (const node of nodes) {
      const sides = overhang(node.getClientRect({ relativeTo: node.getParent(), skipStroke: true, skipShadow: true }), labelWidth, labelHeight);
      if (sides !== null) outside.push({ node, sides });
    }
    this.outlines.destroyChildren();
    for (const { node } of outside) {
      this.outlines.add(new globalThis.Konva.Rect({
        ...OUTLINE,
        x: node.x(),
        y: node.y(),
        width: node.width() * node.scaleX(),
        height: node.height() * node.scaleY(),
        rotation: node.rotation(),
      }));
    }
    this.outlines.getLayer()?.batchDraw();

    const mine = outside.find((entry) => entry.node === selected);
    this.propsNote.hidden = mine === undefined;
    if (mine) this.propsNote.textContent = `超出标签${describeOverhang(mine.sides, PX_PER_MM)}，超出的部分不会打印。`;
    this.printWarning.hidden = outside.length === 0;
    if (outside.length > 0) {
      const names = outside.map(({ node }) => elementName(node, nodes)).join('、');
      this.printWarning.textContent = `超出标签，打印时会被裁掉：${names}`;
    }
  }
}
