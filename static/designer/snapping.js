// Snapping of a dragged element to the label's edges and centre lines.

// Returns the shift { dx, dy } that brings the nearest edge or centre of box onto a guide within
// tolerance, and the guide lines used ({ vertical, horizontal }: positions or null).
export function snapBox(box, labelWidth, labelHeight, tolerance) {
  const best = (edges, guides) => {
    let found = null;
    for (const edge of edges) {
      for (const guide of guides) {
        const shift = guide - edge;
        if (Math.abs(shift) <= tolerance && (found === null || Math.abs(shift) < Math.abs(found.shift))) found = { shift, guide };
      }
    }
    return found;
  };
  const x = best([box.x, box.x + box.width / 2, box.x + box.width], [0, labelWidth / 2, labelWidth]);
  const y = best([box.y, box.y + box.height / 2, box.y + box.height], [0, labelHeight / 2, labelHeight]);
  return {
    dx: x ? x.shift : 0,
    dy: y ? y.shift : 0,
    vertical: x ? x.guide : null,
    horizontal: y ? y.guide : null,
  };
}

// Keeps at least `keep` design pixels of the box on the label, so no element can be dragged
// out of reach.
export function keepReachable(box, labelWidth, labelHeight, keep) {
  const minX = keep - box.width;
  const maxX = labelWidth - keep;
  const minY = keep - box.height;
  const maxY = labelHeight - keep;
  return {
    dx: box.x < minX ? minX - box.x : box.x > maxX ? maxX - box.x : 0,
    dy: box.y < minY ? minY - box.y : box.y > maxY ? maxY - box.y : 0,
  };
}
