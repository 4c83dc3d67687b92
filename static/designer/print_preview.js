// The black-and-white print preview (打印效果): each element is drawn at the printer's dot size
// where it lies on the label, and a worker composites and dithers the label as the service does
// (dither.js). An element's pixels are drawn and sent again only when it changed, and only one
// preview is worked on at a time, the newest waiting behind it: a drag on a large label stays
// smooth and the preview follows as fast as it can.
import { elementFromNode, isElementNode, setExporting } from './shapes.js';
import { currentPrinterFont } from './text_layout.js';

export class DotPreview {
  // layer: the elements' layer; dotImage: the Konva image that shows the dots; busyMark: an
  // element whose aria-busy says whether a preview is being made.
  constructor(layer, dotImage, busyMark) {
    this.layer = layer;
    this.dotImage = dotImage;
    this.busyMark = busyMark;
    this.worker = null;
    this.busy = false;
    this.waiting = null;
    this.sentKeys = new WeakMap();
    this.ids = new WeakMap();
    this.nextId = 1;
    this.scratch = document.createElement('canvas');
    this.scratchContext = this.scratch.getContext('2d', { willReadFrequently: true });
  }

  // view: { geometry (units.js), zoom, margin } of the stage as it is now.
  request(view) {
    this.waiting = view;
    this.busyMark.setAttribute('aria-busy', 'true');
    if (!this.busy) this.sendWaiting();
  }

  sendWaiting() {
    const view = this.waiting;
    this.waiting = null;
    if (this.worker === null) {
      this.worker = new Worker(new URL('./preview_worker.js', import.meta.url), { type: 'module' });
      this.worker.onmessage = ({ data }) => this.show(data.bitmap);
      // Without a worker (a browser too old for module workers) the preview stays as it was.
      this.worker.onerror = () => {
        this.busy = false;
        this.busyMark.setAttribute('aria-busy', 'false');
      };
    }
    const { dotsWide, dotsHigh } = view.geometry;
    const elements = [];
    const transfers = [];
    setExporting(true);
    try {
      for (const node of this.layer.getChildren().filter(isElementNode)) {
        const raster = this.rasterOf(node, view);
        if (raster === null) continue;
        elements.push(raster);
        if (raster.rgba) transfers.push(raster.rgba.buffer);
      }
    } finally {
      setExporting(false);
    }
    this.busy = true;
    this.shownView = view;
    this.worker.postMessage({ width: dotsWide, height: dotsHigh, elements }, transfers);
  }

  // The node's pixels at dot size over the part of the label it covers, or only where they go
  // when the worker already holds them; null when nothing of it is on the label.
  rasterOf(node, { geometry, zoom, margin }) {
    const { dotsPerPxX: kx, dotsPerPxY: ky, dotsWide, dotsHigh } = geometry;
    const box = node.getClientRect({ relativeTo: this.layer, skipShadow: true, skipStroke: true });
    const x = Math.max(0, Math.floor(box.x * kx));
    const y = Math.max(0, Math.floor(box.y * ky));
    const width = Math.min(dotsWide, Math.ceil((box.x + box.width) * kx)) - x;
    const height = Math.min(dotsHigh, Math.ceil((box.y + box.height) * ky)) - y;
    if (width <= 0 || height <= 0) {
      // The worker forgets what it was not sent this time.
      this.sentKeys.delete(node);
      return null;
    }
    const { src, ...look } = elementFromNode(node);
    const key = JSON.stringify([look, src?.length, Boolean(node.getAttr('image')), currentPrinterFont() !== null, dotsWide, dotsHigh, x, y, width, height]);
    if (!this.ids.has(node)) this.ids.set(node, this.nextId++);
    const id = this.ids.get(node);
    if (this.sentKeys.get(node) === key) return { id, x, y };
    const rendered = node.toCanvas({
      x: margin + (x / kx) * zoom,
      y: margin + (y / ky) * zoom,
      width: (width / kx) * zoom,
      height: (height / kx) * zoom,
      pixelRatio: kx / zoom,
    });
    this.scratch.width = width;
    this.scratch.height = height;
    this.scratchContext.drawImage(rendered, 0, 0);
    const rgba = this.scratchContext.getImageData(0, 0, width, height).data;
    this.sentKeys.set(node, key);
    return { id, x, y, width, height, rgba };
  }

  show(bitmap) {
    this.busy = false;
    const old = this.dotImage.image();
    this.dotImage.image(bitmap);
    this.dotImage.size({ width: this.shownView.geometry.canvasWidth, height: this.shownView.geometry.canvasHeight });
    if (old && old !== bitmap && typeof old.close === 'function') old.close();
    this.dotImage.getLayer().batchDraw();
    if (this.waiting !== null) this.sendWaiting();
    else this.busyMark.setAttribute('aria-busy', 'false');
  }
}
