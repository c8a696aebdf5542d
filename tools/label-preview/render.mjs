// Renders ZPL label files to PNG pictures: node render.mjs OUTDIR [--dpmm 8] FILE.zpl...
// The label size comes from the label's own ^PW (width) and ^LL (length) in dots.
import fs from "node:fs";
import path from "node:path";
import { ready } from "zpl-renderer-js";

const args = process.argv.slice(2);
let dpmm = 8;
const i = args.indexOf("--dpmm");
if (i >= 0) {
  dpmm = Number(args[i + 1]);
  args.splice(i, 2);
}
const [outDir, ...files] = args;
if (!outDir || files.length === 0) {
  console.error("usage: node render.mjs OUTDIR [--dpmm 8] FILE.zpl...");
  process.exit(2);
}
fs.mkdirSync(outDir, { recursive: true });
const { api } = await ready;
let failed = 0;
for (const file of files) {
  const zpl = fs.readFileSync(file, "utf8");
  const dots = (cmd, fallback) => {
    const m = zpl.match(new RegExp("\\^" + cmd + "(\\d+)"));
    return m ? Number(m[1]) : fallback;
  };
  const widthMm = dots("PW", 812) / dpmm;
  const heightMm = dots("LL", 406) / dpmm;
  try {
    const png = await api.zplToBase64Async(zpl, widthMm, heightMm, dpmm);
    const out = path.join(outDir, path.basename(file).replace(/\.[^.]*$/, "") + ".png");
    fs.writeFileSync(out, Buffer.from(png, "base64"));
    console.log(out);
  } catch (e) {
    failed++;
    console.error(`${file}: ${e}`);
  }
}
process.exit(failed ? 1 : 0);
