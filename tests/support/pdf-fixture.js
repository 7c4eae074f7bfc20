'use strict';
// Small PDF files written by hand: each page a size in millimetres and a content stream in PDF
// points (1/72 inch, origin at the page's bottom-left corner). The cross-reference table holds
// each object's byte offset, counted here.

const PT_PER_MM = 72 / 25.4;

/**
 * @param {{w: number, h: number, content: string}[]} pages  sizes in mm
 * @returns {Buffer}
 */
function makePdf(pages) {
  const objects = [];
  const pageIds = pages.map((_, i) => 3 + 2 * i);
  objects.push('<< /Type /Catalog /Pages 2 0 R >>');
  objects.push(`<< /Type /Pages /Kids [${pageIds.map((id) => `${id} 0 R`).join(' ')}] /Count ${pages.length} >>`);
  pages.forEach((p, i) => {
    const w = (p.w * PT_PER_MM).toFixed(3);
    const h = (p.h * PT_PER_MM).toFixed(3);
    objects.push(
      `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${w} ${h}] /Resources << >> /Contents ${4 + 2 * i} 0 R >>`
    );
    const body = Buffer.from(p.content, 'latin1');
    objects.push(`<< /Length ${body.length} >>\nstream\n${p.content}\nendstream`);
  });
  let out = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((o, i) => {
    offsets.push(Buffer.byteLength(out, 'latin1'));
    out += `${i + 1} 0 obj\n${o}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out, 'latin1');
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const off of offsets) out += `${String(off).padStart(10, '0')} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

/** A content stream filling a rectangle in mm with an RGB colour (0–255). */
function filledRect(x, y, w, h, [r, g, b]) {
  const n = (v) => (v * PT_PER_MM).toFixed(3);
  const c = (v) => (v / 255).toFixed(3);
  return `${c(r)} ${c(g)} ${c(b)} rg ${n(x)} ${n(y)} ${n(w)} ${n(h)} re f`;
}

module.exports = { makePdf, filledRect };
