#!/usr/bin/env bash
# Writes one small seed file per reader into <dir>/<reader>/ with ImageMagick and Python.
set -euo pipefail
out=$1
mkdir -p "$out"/{png,jpeg,tiff,exr,bmp,tga,hdr,sgi,pic,psd,nrimg,ies}
img() { /usr/bin/convert -size 9x7 gradient:red-blue "$@"; }
img "$out/png/a.png"; img -depth 16 "$out/png/b.png"; img -type palette "$out/png/c.png"
img "$out/jpeg/a.jpg"; img -colorspace cmyk "$out/jpeg/b.jpg"
img "$out/tiff/a.tif"; img -compress lzw -depth 16 "$out/tiff/b.tif"; img -define tiff:tile-geometry=8x8 "$out/tiff/c.tif"
img "$out/exr/a.exr" 2>/dev/null || true
img "$out/bmp/a.bmp"; img -type palette "$out/bmp/b.bmp"; img -alpha set "$out/bmp/c.bmp"
img "$out/tga/a.tga"; img -compress rle "$out/tga/b.tga"
img "$out/hdr/a.hdr"
img "$out/sgi/a.sgi"; img -compress rle "$out/sgi/b.sgi"
img "$out/psd/a.psd"; img -alpha set "$out/psd/b.psd"
# IES profiles: type C with a tilt block and a rectangle opening, a quadrant, a type B profile.
printf 'IESNA:LM-63-2002\n[TEST] a\nTILT=INCLUDE\n1\n3\n0 45 90\n1 1 1\n2 500 1 4 5 1 2 0.6 0.4 0\n1 1 50\n0 30 60 90\n0 90 180 270 360\n' >"$out/ies/a.ies"
printf '400 300 200 100\n390 290 190 90\n380 280 180 80\n370 270 170 70\n400 300 200 100\n' >>"$out/ies/a.ies"
printf 'IESNA91\ntilt=none\n010 1000 1 3 3 1 1 -0.5 0 -0.5\n1 1 10\n0 45 90\n0 45 90\n9 8 7 6 5 4 3 2 1\n' >"$out/ies/b.ies"
printf 'TILT=NONE\n1 1000 1 2 3 2 2 0 0 0\n1 1 10\n-90 90\n-90 0 90\n1 2 3 4 5 6\n' >"$out/ies/c.ies"
/usr/bin/python3 - "$out" <<'PY'
import struct, sys, zlib
out = sys.argv[1]
# Softimage PIC: 3 x 2, mixed run-length RGB and raw alpha.
pic = struct.pack(">I", 0x5380F634) + bytes(84) + b"PICT" + struct.pack(">HH", 3, 2) + bytes(8)
pic += bytes([1, 8, 2, 0xE0, 0, 8, 0, 0x10])
pic += bytes([0x81, 1, 2, 3, 0, 4, 5, 6, 9, 8, 7, 128, 0, 3, 50, 60, 70, 1, 1, 1])
open(out + "/pic/a.pic", "wb").write(pic)
# nrimg: a raw channel and a text tag.
def tag(t, payload, *words):
    w = list(words) + [0] * (8 - len(words))
    return struct.pack("<10I", t, 40 + len(payload), *w) + payload
raw = b"NYRAIMG\0" + struct.pack("<II", 1, 0) + tag(260, bytes(range(24)), 1, 0, 0, 2, 3) + tag(267, b"\1\0\0\0hi\0", 0)
open(out + "/nrimg/a.nrimg", "wb").write(raw)
comp = zlib.compress(bytes(range(48)), 9)
packed = b"NYRAIMG\0" + struct.pack("<II", 1, 1) + tag(259, comp, 3, 0, 0, 2, 3) + tag(256, b"", 4, 5, 0)
open(out + "/nrimg/b.nrimg", "wb").write(packed)
PY
# Inputs that once crashed or stalled a reader, the fixtures of the main suite, seed their readers.
for f in "$(dirname "$0")/../imagelib/testdata"/*; do
  case "$f" in
    *.png) r=png ;; *.jpg) r=jpeg ;; *.tif) r=tiff ;; *.exr) r=exr ;; *.bmp) r=bmp ;; *.tga) r=tga ;;
    *.hdr) r=hdr ;; *.sgi) r=sgi ;; *.pic) r=pic ;; *.psd) r=psd ;; *.nrimg) r=nrimg ;; *) continue ;;
  esac
  cp "$f" "$out/$r/"
done
