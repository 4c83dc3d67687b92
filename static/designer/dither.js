// The print service's own arithmetic for turning elements into printer dots, so that the
// black-and-white preview shows the dots that print: each element's pixels go onto the white
// label as the service composites them (a see-through pixel is first mixed toward white and its
// alpha then applied once more, so it prints much lighter than it looks on screen), and the
// grey label becomes dots by Floyd-Steinberg error diffusion carried in whole sixteenths.

// round((target x (255 - mask) + source x mask) / 255); no exact halves can occur.
function blend(target, source, mask) {
  return Math.floor((target * (255 - mask) + source * mask + 127) / 255);
}

// ITU-R 601-2 luma in thousandths, exact halves to the even value.
export function luma(r, g, b) {
  const sum = r * 299 + g * 587 + b * 114;
  let grey = Math.floor(sum / 1000);
  const rest = sum % 1000;
  if (rest > 500 || (rest === 500 && grey % 2 === 1)) grey += 1;
  return grey;
}

// The label's grey after one element pixel (straight-alpha RGBA) went onto grey `under`.
export function composedGrey(under, r, g, b, a) {
  if (a === 0) return under;
  if (a === 255) return luma(r, g, b);
  const mask = blend(0, a, a);
  if (mask === 0) return under;
  return blend(under, luma(blend(255, r, a), blend(255, g, a), blend(255, b, a)), mask);
}

// Composites an element's RGBA pixels (width x height, straight alpha) onto the grey label
// (labelWidth wide) at (x, y); whatever falls off the label is dropped.
export function compositeElement(label, labelWidth, labelHeight, rgba, width, height, x, y) {
  const left = Math.max(0, x);
  const top = Math.max(0, y);
  const right = Math.min(labelWidth, x + width);
  const bottom = Math.min(labelHeight, y + height);
  for (let row = top; row < bottom; row += 1) {
    let p = ((row - y) * width + (left - x)) * 4;
    let out = row * labelWidth + left;
    for (let column = left; column < right; column += 1, p += 4, out += 1) {
      label[out] = composedGrey(label[out], rgba[p], rgba[p + 1], rgba[p + 2], rgba[p + 3]);
    }
  }
}

const ONE = 16;
const MIDPOINT = (255 * ONE) / 2;

// 1 for each printed (black) dot of the grey label, 0 for white paper.
export function ditherGrey(grey, width, height) {
  const dots = new Uint8Array(width * height);
  let current = new Int32Array(width + 2);
  let next = new Int32Array(width + 2);
  for (let y = 0; y < height; y += 1) {
    let carryRight = 0;
    const row = y * width;
    for (let x = 0; x < width; x += 1) {
      const value = grey[row + x] * ONE + current[x + 1] + carryRight;
      const white = value >= MIDPOINT;
      dots[row + x] = white ? 0 : 1;
      const error = value - (white ? 255 * ONE : 0);
      // Three shares rounded down, the right neighbour takes what is left, so none is lost.
      const belowLeft = (error * 3) >> 4;
      const below = (error * 5) >> 4;
      const belowRight = error >> 4;
      carryRight = error - belowLeft - below - belowRight;
      next[x] += belowLeft;
      next[x + 1] += below;
      next[x + 2] += belowRight;
    }
    [current, next] = [next, current];
    next.fill(0);
  }
  return dots;
}
