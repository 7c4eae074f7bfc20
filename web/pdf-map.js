// PDF maps as backgrounds: one page of the file is drawn to a bitmap, which then takes the image
// background's path (placed by its resolution, printed as an image to scale). pdf.js is large, so
// the page fetches it only when the first PDF is opened; OCAD and image users never load it.
// A PDF page's size is paper size: a point is 1/72 inch.
(function (root) {
  'use strict';

  const LIBRARY = 'vendor/pdf.min.js';
  const WORKER = 'vendor/pdf.worker.min.js';

  // Drawn at print resolution, unless the page would need more pixels than a canvas and the
  // print's data address comfortably hold; then the resolution drops to fit.
  const RENDER_DPI = 300;
  const MAX_PIXELS = 40e6;
  // Big pages are drawn in bands of about this many pixels so that the status can tell progress.
  const BAND_PIXELS = 4e6;

  /** Whether the bytes are a PDF file: its header lies within the first kilobyte. @param {ArrayBuffer|Uint8Array} bytes */
  function isPdf(bytes) {
    const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    const head = String.fromCharCode(...b.subarray(0, Math.min(1024, b.length)));
    return head.includes('%PDF-');
  }

  /**
   * The resolution a page of w × h points is drawn at: RENDER_DPI, or less, in whole dots per
   * inch, when that would exceed the pixel cap.
   * @param {number} w @param {number} h
   */
  function renderDpi(w, h, want = RENDER_DPI, maxPixels = MAX_PIXELS) {
    const pixels = ((w / 72) * want * (h / 72) * want) | 0;
    if (pixels <= maxPixels) return want;
    return Math.max(1, Math.floor(want * Math.sqrt(maxPixels / pixels)));
  }

  /** @type {Promise<any>|null} */
  let loading = null;

  /** pdf.js, its script added to the page on first use. @returns {Promise<any>} */
  function library() {
    const r = /** @type {any} */ (root);
    if (r.pdfjsLib) return Promise.resolve(r.pdfjsLib);
    if (loading) return loading;
    loading = new Promise((resolve, reject) => {
      const script = root.document.createElement('script');
      script.src = LIBRARY;
      script.onload = () => {
        const lib = r.pdfjsLib;
        if (!lib) return reject(new Error('pdf.js did not load'));
        lib.GlobalWorkerOptions.workerSrc = WORKER;
        resolve(lib);
      };
      script.onerror = () => {
        loading = null;
        reject(new Error('pdf.js did not load'));
      };
      root.document.head.append(script);
    });
    return loading;
  }

  /**
   * Opens a PDF file; the caller destroys it when done.
   * @param {ArrayBuffer|Uint8Array} bytes
   * @returns {Promise<any>} pdf.js document
   */
  async function openDocument(bytes) {
    const lib = await library();
    // pdf.js hands the bytes over to its worker: it gets a copy, the caller keeps its own.
    const data = new Uint8Array(bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes)).slice();
    return lib.getDocument({ data, isEvalSupported: false }).promise;
  }

  /** A page's size in points, as shown (its rotation applied). @returns {Promise<{w: number, h: number}>} */
  async function pageSize(doc, number) {
    const page = await doc.getPage(number);
    const v = page.getViewport({ scale: 1 });
    return { w: v.width, h: v.height };
  }

  /**
   * Draws page `number` at `dpi` on a white canvas. onProgress(fraction) is told after each band.
   * @returns {Promise<HTMLCanvasElement>}
   */
  async function renderPage(doc, number, dpi, onProgress) {
    const page = await doc.getPage(number);
    const viewport = page.getViewport({ scale: dpi / 72 });
    const width = Math.max(1, Math.round(viewport.width));
    const height = Math.max(1, Math.round(viewport.height));
    const canvas = root.document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const ctx = /** @type {CanvasRenderingContext2D} */ (canvas.getContext('2d'));
    const bands = Math.max(1, Math.ceil((width * height) / BAND_PIXELS));
    const bandHeight = Math.ceil(height / bands);
    const strip = root.document.createElement('canvas');
    strip.width = width;
    for (let top = 0; top < height; top += bandHeight) {
      const h = Math.min(bandHeight, height - top);
      strip.height = h;
      const sctx = /** @type {CanvasRenderingContext2D} */ (strip.getContext('2d'));
      // The band's own canvas sees the page moved up by the rows above it.
      await page.render({ canvasContext: sctx, viewport, transform: [1, 0, 0, 1, 0, -top], background: 'white' })
        .promise;
      ctx.drawImage(strip, 0, top);
      if (onProgress) onProgress(Math.min(1, (top + h) / height));
    }
    page.cleanup();
    return canvas;
  }

  /** The canvas as PNG bytes. @param {HTMLCanvasElement} canvas @returns {Promise<Uint8Array>} */
  function pngBytes(canvas) {
    return new Promise((resolve, reject) => {
      canvas.toBlob((blob) => {
        if (!blob) return reject(new Error('canvas.toBlob failed'));
        blob.arrayBuffer().then((b) => resolve(new Uint8Array(b)), reject);
      }, 'image/png');
    });
  }

  const NPdf = { isPdf, renderDpi, library, openDocument, pageSize, renderPage, pngBytes, RENDER_DPI };
  if (typeof module === 'object' && module.exports) module.exports = NPdf;
  else root.NPdf = NPdf;
})(globalThis);
