// Turns a picture file into what a picture element carries: a PNG or JPEG data URL no larger
// than the printer needs, and the element's size on the label.

export class PictureError extends Error {}

// A new picture takes at most this share of the label, so it lands whole and selectable.
const INITIAL_SHARE = 0.6;
// Pictures are sent at twice the dots of their box: enough for a clean downscale on the
// service, small enough that a phone photo does not send megabytes for a small label.
const OVERSAMPLE = 2;

export function loadImage(src) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new PictureError('无法读取这张图片。'));
    image.src = src;
  });
}

function canvasOf(width, height) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

function drawScaled(source, sx, sy, sw, sh, width, height) {
  const canvas = canvasOf(width, height);
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(source, sx, sy, sw, sh, 0, 0, width, height);
  return canvas;
}

// The box around the pixels that are not fully transparent, or null when none is visible.
// The service cuts transparent margins away before fitting a picture into its box, so the
// designer cuts them too and the picture fills the box it shows.
export function visibleBox(rgba, width, height) {
  let left = width;
  let top = height;
  let right = -1;
  let bottom = -1;
  let translucent = false;
  for (let y = 0; y < height; y += 1) {
    for (let x = 0; x < width; x += 1) {
      const alpha = rgba[(y * width + x) * 4 + 3];
      if (alpha < 255) translucent = true;
      if (alpha === 0) continue;
      if (x < left) left = x;
      if (x > right) right = x;
      if (y < top) top = y;
      if (y > bottom) bottom = y;
    }
  }
  if (right < 0) return null;
  return { x: left, y: top, width: right - left + 1, height: bottom - top + 1, translucent };
}

// file: a File or Blob; geometry: the label (units.js). Returns { src, width, height } with the
// element's unscaled size in design pixels.
export async function pictureFromFile(file, geometry) {
  if (!file.type.startsWith('image/')) throw new PictureError(`“${file.name || '该文件'}”不是图片。`);
  const url = URL.createObjectURL(file);
  let image;
  try {
    image = await loadImage(url);
  } finally {
    URL.revokeObjectURL(url);
  }
  const naturalWidth = image.naturalWidth;
  const naturalHeight = image.naturalHeight;
  if (!naturalWidth || !naturalHeight) throw new PictureError('这张图片没有尺寸，无法使用。');

  // Work on a copy no larger than twice the whole label: the picture cannot need more, and a
  // 12-megapixel photo stays cheap to inspect.
  const workScale = Math.min(1, (OVERSAMPLE * geometry.dotsWide) / naturalWidth, (OVERSAMPLE * geometry.dotsHigh) / naturalHeight);
  const workWidth = Math.max(1, Math.round(naturalWidth * workScale));
  const workHeight = Math.max(1, Math.round(naturalHeight * workScale));
  const work = drawScaled(image, 0, 0, naturalWidth, naturalHeight, workWidth, workHeight);
  const pixels = work.getContext('2d').getImageData(0, 0, workWidth, workHeight).data;
  const visible = visibleBox(pixels, workWidth, workHeight);
  if (visible === null) throw new PictureError('这张图片完全透明，打印不出任何内容。');

  const fit = Math.min((geometry.canvasWidth * INITIAL_SHARE) / visible.width, (geometry.canvasHeight * INITIAL_SHARE) / visible.height);
  const width = visible.width * fit;
  const height = visible.height * fit;

  const sendScale = Math.min(1, (OVERSAMPLE * width * geometry.dotsPerPxX) / visible.width, (OVERSAMPLE * height * geometry.dotsPerPxY) / visible.height);
  const sendWidth = Math.max(1, Math.round(visible.width * sendScale));
  const sendHeight = Math.max(1, Math.round(visible.height * sendScale));
  const out = drawScaled(work, visible.x, visible.y, visible.width, visible.height, sendWidth, sendHeight);
  // Photographs stay JPEG; drawings and anything with transparency stay lossless, since JPEG
  // noise around sharp edges turns into stray dots once the label is dithered.
  const src = file.type === 'image/jpeg' && !visible.translucent ? out.toDataURL('image/jpeg', 0.9) : out.toDataURL('image/png');
  return { src, width, height };
}
