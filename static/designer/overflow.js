// What reaches past the label's edges. The printer has nothing beyond them, so the service cuts
// every element there; the page says so before anyone prints.

// Less than half a printer dot: an element snapped onto an edge is on the label.
const TOLERANCE = 0.5;
const NAME_CHARACTERS = 12;

// How far box (design pixels, as getClientRect gives it) reaches past each edge of a label of
// labelWidth x labelHeight, or null when it lies on the label. A turned element's box is
// exactly as far out as its farthest corner, so the box is enough.
export function overhang(box, labelWidth, labelHeight) {
  const sides = {
    left: Math.max(0, -box.x),
    top: Math.max(0, -box.y),
    right: Math.max(0, box.x + box.width - labelWidth),
    bottom: Math.max(0, box.y + box.height - labelHeight),
  };
  return Object.values(sides).some((distance) => distance > TOLERANCE) ? sides : null;
}

const SIDE_NAMES = { left: '左', top: '上', right: '右', bottom: '下' };

// "右边 4.4 mm、下边 1.2 mm", for the sides that reach out by at least a tenth of a millimetre.
export function describeOverhang(sides, pxPerMm) {
  return Object.entries(sides)
    .filter(([, distance]) => distance > TOLERANCE)
    .map(([side, distance]) => `${SIDE_NAMES[side]}边 ${Math.max(0.1, Math.round((distance / pxPerMm) * 10) / 10)} mm`)
    .join('、');
}

// A name a person recognises an element by: a text by its first words, pictures and tables by
// their number on the label, counted in paint order.
export function elementName(node, allNodes) {
  const type = node.getAttr('labelType');
  if (type === 'text') {
    const firstLine = node.getAttr('content').trim().split('\n')[0].trim();
    const chars = Array.from(firstLine);
    const shown = chars.length > NAME_CHARACTERS ? `${chars.slice(0, NAME_CHARACTERS).join('')}…` : firstLine;
    return shown === '' ? '空文本' : `文本“${shown}”`;
  }
  const sameKind = allNodes.filter((other) => other.getAttr('labelType') === type);
  return `${type === 'table' ? '表格' : '图片'} ${sameKind.indexOf(node) + 1}`;
}
