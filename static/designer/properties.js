// The properties panel: the selected element's geometry and settings as fields, lengths in
// millimetres, and what is typed there applied to its node.
import { TABLE_LIMIT, fitTextToContent } from './shapes.js';
import { PX_PER_MM, round2 } from './units.js';

// The number in a field, or NaN when it holds none.
export function readNumber(input) {
  const value = Number(input.value);
  return input.value.trim() !== '' && Number.isFinite(value) ? value : NaN;
}

// The field being typed in keeps what the person typed, unless the edit is finished (force).
function setField(id, value, force) {
  const input = document.getElementById(id);
  if (force || document.activeElement !== input) input.value = value;
}

// Fills the form with node's properties, or shows emptyNote when no element is selected.
export function showNodeProperties(form, emptyNote, node, force) {
  form.hidden = node === null;
  emptyNote.hidden = node !== null;
  if (node === null) return;
  const type = node.getAttr('labelType');
  form.dataset.type = type;
  setField('prop-x', round2(node.x() / PX_PER_MM), force);
  setField('prop-y', round2(node.y() / PX_PER_MM), force);
  setField('prop-w', round2((node.width() * node.scaleX()) / PX_PER_MM), force);
  setField('prop-h', round2((node.height() * node.scaleY()) / PX_PER_MM), force);
  setField('prop-rotation', round2(node.rotation()), force);
  if (type === 'text') {
    setField('prop-content', node.getAttr('content'), force);
    setField('prop-font-size', node.getAttr('fontSize'), force);
    // The size is in design pixels, tenths of a millimetre; the handles may have scaled it.
    const printedMm = Math.round((node.getAttr('fontSize') * node.scaleY()) / PX_PER_MM * 10) / 10;
    document.getElementById('font-size-mm').textContent = `单位 0.1 mm，印出 ${printedMm} mm`;
  } else if (type === 'table') {
    setField('prop-rows', node.getAttr('rows'), force);
    setField('prop-cols', node.getAttr('cols'), force);
  }
}

// Applies one edited property; returns false when the value cannot be used.
export function applyProperty(node, prop, input) {
  if (prop === 'content') {
    node.setAttr('content', input.value);
    fitTextToContent(node);
    return true;
  }
  const value = readNumber(input);
  if (!Number.isFinite(value)) return false;
  switch (prop) {
    case 'x':
      node.x(value * PX_PER_MM);
      return true;
    case 'y':
      node.y(value * PX_PER_MM);
      return true;
    case 'rotation':
      node.rotation(value);
      return true;
    case 'w':
    case 'h': {
      if (value <= 0) return false;
      const size = value * PX_PER_MM;
      const horizontal = prop === 'w';
      if (node.getAttr('labelType') === 'table') {
        if (horizontal) node.width(size);
        else node.height(size);
      } else if (horizontal) node.scaleX(size / node.width());
      else node.scaleY(size / node.height());
      return true;
    }
    case 'fontSize':
      if (!(value >= 1 && value <= 1000)) return false;
      node.setAttr('fontSize', Math.round(value));
      fitTextToContent(node);
      return true;
    case 'rows':
    case 'cols':
      if (!(Number.isInteger(value) && value >= 1 && value <= TABLE_LIMIT)) return false;
      node.setAttr(prop, value);
      return true;
    default:
      return false;
  }
}
