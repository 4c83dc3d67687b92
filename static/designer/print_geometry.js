// The geometry a turned element is sent with. The service turns an element, cuts it down to its
// ink and fits that, proportions kept and centred, into the upright box around the turned node.
// Ink that does not reach the node's corners (a "+", a ring, a short word) turned by a slanted
// angle covers less than that box, so the service would print it larger than shown. The page
// therefore sends the node grown or shrunk about the centre of the turned ink, so that the
// service's box holds exactly that ink: the print then covers what the canvas shows.
import { elementFromNode, inkPointsOf } from './shapes.js';

// The service's conversion of degrees to radians, one multiplication by this double.
const RADIANS_PER_DEGREE = 0.017453292519943295;

// The upright box that points (node coordinates) cover once scaled and turned about the origin.
function turnedBox(points, scaleX, scaleY, rotation) {
  const c = Math.cos(rotation * RADIANS_PER_DEGREE);
  const s = Math.sin(rotation * RADIANS_PER_DEGREE);
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const p of points) {
    const x = p.x * scaleX;
    const y = p.y * scaleY;
    const turnedX = x * c - y * s;
    const turnedY = x * s + y * c;
    left = Math.min(left, turnedX);
    right = Math.max(right, turnedX);
    top = Math.min(top, turnedY);
    bottom = Math.max(bottom, turnedY);
  }
  return { left, top, width: right - left, height: bottom - top };
}

// A position in dots that the service's truncation toward zero turns into `dots`.
function truncatesTo(dots) {
  return dots < 0 ? dots - 0.25 : dots + 0.25;
}

// The element record to print for node, on a label of dotsPerPxX x dotsPerPxY dots per design
// pixel: its own geometry, except for a turned element whose ink box differs from its node's
// turned box. The service truncates the box to whole dots; the box is chosen so that its edges
// are the ink's rounded to the nearest dot instead.
export function printedElement(node, dotsPerPxX, dotsPerPxY) {
  const element = elementFromNode(node);
  if (element.type === 'table' || element.rotation % 90 === 0) return element;
  const points = inkPointsOf(node);
  if (points === null || points.length === 0) return element;
  const { width, height, scaleX, scaleY, rotation } = element;
  const ink = turnedBox(points, scaleX, scaleY, rotation);
  if (!(ink.width > 0 && ink.height > 0)) return element;
  const corners = [{ x: 0, y: 0 }, { x: width, y: 0 }, { x: 0, y: height }, { x: width, y: height }];
  const whole = turnedBox(corners, scaleX, scaleY, rotation);
  // The service fits the ink by its width when it is relatively wider than the box, else by
  // its height: that side of the box must equal the ink's.
  const byWidth = ink.width / ink.height > whole.width / whole.height;
  const k = byWidth
    ? truncatesTo(Math.max(1, Math.round(ink.width * dotsPerPxX))) / (whole.width * dotsPerPxX)
    : truncatesTo(Math.max(1, Math.round(ink.height * dotsPerPxY))) / (whole.height * dotsPerPxY);
  const left = element.x + ink.left + (ink.width - k * whole.width) / 2;
  const top = element.y + ink.top + (ink.height - k * whole.height) / 2;
  return {
    ...element,
    x: truncatesTo(Math.round(left * dotsPerPxX)) / dotsPerPxX - k * whole.left,
    y: truncatesTo(Math.round(top * dotsPerPxY)) / dotsPerPxY - k * whole.top,
    width: width * k,
    height: height * k,
  };
}
