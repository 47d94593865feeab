#!/usr/bin/python3
"""Builds a wide corpus of TIFF files written by other programs.

    scripts/build_corpus.py [--if-stale] OUTDIR

Writes OUTDIR/files/WRITER/NAME.tif for every writer found on this machine
(libtiff's tools, Pillow, ImageMagick, GraphicsMagick, GDAL, tifffile,
netpbm, libvips), from a photograph, a typeset page, and small synthetic
edge pictures, and OUTDIR/MANIFEST.txt saying which writers ran, which were
missing and which invocations a writer refused. A writer that is missing is
skipped; an option a writer refuses is noted and skipped. The files are
small: they also seed the fuzzers. With --if-stale nothing is done when
OUTDIR/MANIFEST.txt is newer than this script.
"""

import concurrent.futures
import os
import shutil
import subprocess
import sys
import warnings

OUT = None
SRC = None
LOG = []          # (writer, name, note) of refused invocations
WRITTEN = {}      # writer -> count
MISSING = []      # writers not found


def tool(name):
    """The path of a command-line tool, or None (the stand-ins in
    /usr/local/bin that only mimic a tool are passed over)."""
    for directory in ("/usr/bin", "/bin"):
        path = os.path.join(directory, name)
        if os.access(path, os.X_OK):
            return path
    return None


def run(writer, name, argv, stdin=None, stdout=None):
    """Runs one writer invocation; the output named `name` counts when the
    program succeeds and the file exists."""
    target = os.path.join(OUT, "files", writer, name)
    argv = [a.replace("@OUT", target) for a in argv]
    try:
        result = subprocess.run(argv, stdin=stdin, stdout=stdout or subprocess.DEVNULL,
                                stderr=subprocess.PIPE, timeout=120)
    except (OSError, subprocess.TimeoutExpired) as error:
        LOG.append((writer, name, str(error)))
        return False
    if result.returncode != 0 or not os.path.exists(target) or os.path.getsize(target) == 0:
        LOG.append((writer, name, result.stderr.decode(errors="replace").strip()[:200]))
        if os.path.exists(target):
            os.remove(target)
        return False
    return True


def in_process(writer, name, write):
    """Runs one writer call inside this process: write(path) writes the file
    named `name`; an exception is noted as a refused invocation."""
    path = os.path.join(OUT, "files", writer, name)
    try:
        write(path)
        WRITTEN[writer] = WRITTEN.get(writer, 0) + 1
    except Exception as error:
        LOG.append((writer, name, str(error)[:200]))
        if os.path.exists(path):
            os.remove(path)


def src(name):
    return os.path.join(SRC, name)


# ---- Sources: a photograph, a typeset page, synthetic edge pictures ----

def make_sources():
    from PIL import Image
    import numpy as np
    os.makedirs(SRC, exist_ok=True)
    photo = None
    for candidate in ("/usr/share/backgrounds/mate/nature/LadyBird.jpg",
                      "/usr/share/backgrounds/mate/nature/FreshFlower.jpg"):
        if os.path.exists(candidate):
            photo = Image.open(candidate).convert("RGB")
            break
    if photo is None:
        # No photograph installed: a smooth synthetic picture stands in.
        y, x = np.mgrid[0:113, 0:171]
        photo = Image.fromarray(np.dstack([(x * 1.5) % 256, (y * 2.2) % 256,
                                           (x + y) % 256]).astype(np.uint8))
    photo = photo.resize((171, 113), Image.LANCZOS)
    photo.save(src("photo.ppm"))
    photo.save(src("photo.png"))
    photo.convert("L").save(src("photo_gray.pgm"))
    photo.convert("L").save(src("photo_gray.png"))
    # 16-bit samples with all their bits used: the photograph's float
    # resampling kept to 16 bits.
    rgb = np.asarray(photo).astype(np.float64)
    wide = (rgb * 257 + np.random.RandomState(7).randint(0, 257, rgb.shape)).clip(0, 65535)
    wide = wide.astype(">u2")
    with open(src("photo16.ppm"), "wb") as f:
        f.write(b"P6\n171 113\n65535\n" + wide.tobytes())
    gray16 = wide[:, :, 1]
    with open(src("photo16_gray.pgm"), "wb") as f:
        f.write(b"P5\n171 113\n65535\n" + gray16.tobytes())
    np.save(src("photo.npy"), np.asarray(photo))
    np.save(src("photo16.npy"), wide.astype(np.uint16))

    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            import scipy.misc
            face = Image.fromarray(scipy.misc.face()).resize((128, 96), Image.LANCZOS)
        face.save(src("face.ppm"))
        face.save(src("face.png"))
    except Exception:
        photo.resize((128, 96)).save(src("face.ppm"))
        photo.resize((128, 96)).save(src("face.png"))

    # A typeset page, as a scanner's bilevel page would be.
    page = None
    groff, gs = tool("groff"), tool("gs")
    if groff and gs:
        text = (".ll 6i\n.ps 11\n" + "\n".join(
            "Section %d. The quick brown fox jumps over the lazy dog; pack my box with "
            "five dozen liquor jugs. %s" % (i, "Sphinx of black quartz, judge my vow. " * 3)
            for i in range(1, 14)) + "\n")
        ps = subprocess.run([groff, "-Tps"], input=text.encode(), stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL).stdout
        with open(src("page.ps"), "wb") as f:
            f.write(ps)
        subprocess.run([gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pbmraw", "-r100",
                        "-sOutputFile=" + src("page_full.pbm"), src("page.ps")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if os.path.exists(src("page_full.pbm")):
            page = Image.open(src("page_full.pbm")).convert("1")
    if page is None:
        y, x = np.mgrid[0:1100, 0:850]
        page = Image.fromarray((((x // 7 + y // 11) % 3) == 0) * 255).convert("1")
    page = page.crop((0, 0, 850, 1100))
    page.save(src("page.pbm"))
    page.save(src("page.png"))
    page.crop((40, 60, 40 + 301, 60 + 207)).save(src("page_small.pbm"))
    page.crop((40, 60, 40 + 301, 60 + 207)).save(src("page_small.png"))

    # Synthetic edges: odd widths, one pixel, one row, one column, alpha.
    y, x = np.mgrid[0:37, 0:61]
    edges_rgb = np.dstack([x * 4, y * 7, (x * y) % 256]).astype(np.uint8)
    Image.fromarray(edges_rgb).save(src("edges.ppm"))
    Image.fromarray(edges_rgb).save(src("edges.png"))
    alpha = ((x + y) * 3 % 256).astype(np.uint8)
    Image.fromarray(np.dstack([edges_rgb, alpha])).save(src("edges_rgba.png"))
    Image.fromarray(np.dstack([edges_rgb[:, :, 0], alpha])).save(src("edges_la.png"))
    Image.fromarray(edges_rgb[:, :, 1]).save(src("edges_gray.pgm"))
    Image.fromarray(edges_rgb[:, :, 1]).save(src("edges_gray.png"))
    for name, size in (("pixel", (1, 1)), ("row", (97, 1)), ("column", (1, 53)),
                       ("thin", (3, 29))):
        Image.fromarray(edges_rgb).resize(size).save(src(name + ".ppm"))
        Image.fromarray(edges_rgb).resize(size).save(src(name + ".png"))
    return True


# ---- libtiff's tools ----

def libtiff_writers(jobs):
    tiffcp = tool("tiffcp")
    if not tiffcp:
        MISSING.append("libtiff")
        return
    w = "libtiff"
    ppm2tiff, raw2tiff = tool("ppm2tiff"), tool("raw2tiff")
    # Bases written by ppm2tiff, then copied by tiffcp in every layout.
    bases = {"photo": src("photo.ppm"), "gray": src("photo_gray.pgm"),
             "page": src("page_small.pbm"), "photo16": src("photo16.ppm"),
             "edges": src("edges.ppm"), "pixel": src("pixel.ppm"),
             "row": src("row.ppm"), "column": src("column.ppm"), "face": src("face.ppm")}
    os.makedirs(os.path.join(SRC, "libtiff"), exist_ok=True)
    base_tiffs = {}
    for name, path in bases.items():
        out = os.path.join(SRC, "libtiff", name + ".tif")
        subprocess.run([ppm2tiff, path, out], stderr=subprocess.DEVNULL)
        if os.path.exists(out):
            base_tiffs[name] = out
    # ppm2tiff's own options.
    for c in ("none", "packbits", "lzw", "lzw:2", "zip", "jpeg", "g3", "g4"):
        for b in ("photo", "page"):
            if b == "page" or not c.startswith("g"):
                jobs.append((w, "ppm2tiff_%s_%s.tif" % (b, c.replace(":", "p")),
                             [ppm2tiff, "-c", c, "-r", "7", "-R", "150", bases[b], "@OUT"]))
    jobs.append((w, "ppm2tiff_photo_cm.tif", [ppm2tiff, "-x", "59", "-y", "61", "-R", "3",
                                              bases["photo"], "@OUT"]))

    compressions = ["none", "packbits", "lzw", "lzw:2", "zip", "zip:2", "jpeg", "jpeg:r",
                    "lzma", "zstd", "webp", "jbig", "g3", "g3:2d", "g3:2d:fill", "g3:fill",
                    "g4", "sgilog"]
    for b, path in base_tiffs.items():
        for c in compressions:
            fax = c.startswith("g") or c == "jbig"
            if fax != (b == "page"):
                continue
            if b in ("pixel", "row", "column") and c not in ("none", "lzw", "lzw:2", "packbits"):
                continue
            tag = c.replace(":", "_")
            for order in ("-L", "-B"):
                jobs.append((w, "tiffcp_%s_%s%s.tif" % (b, tag, order.lower()),
                             [tiffcp, order, "-c", c, path, "@OUT"]))
            if b in ("photo", "gray", "page", "photo16"):
                jobs.append((w, "tiffcp_%s_%s_r5.tif" % (b, tag),
                             [tiffcp, "-c", c, "-r", "5", path, "@OUT"]))
                jobs.append((w, "tiffcp_%s_%s_tiled.tif" % (b, tag),
                             [tiffcp, "-B", "-c", c, "-t", "-w", "48", "-l", "32", path, "@OUT"]))
            if b in ("photo", "photo16", "edges"):
                jobs.append((w, "tiffcp_%s_%s_separate.tif" % (b, tag),
                             [tiffcp, "-c", c, "-p", "separate", "-r", "9", path, "@OUT"]))
                jobs.append((w, "tiffcp_%s_%s_separate_tiled.tif" % (b, tag),
                             [tiffcp, "-L", "-c", c, "-p", "separate", "-t", "-w", "16", "-l",
                              "64", path, "@OUT"]))
            if b != "page" and c in ("none", "packbits", "lzw", "lzw:2"):
                # FillOrder 2 on bytes of any depth: the coded bytes reversed.
                jobs.append((w, "tiffcp_%s_%s_lsb2msb.tif" % (b, tag),
                             [tiffcp, "-c", c, "-f", "lsb2msb", "-r", "7", path, "@OUT"]))
            if b == "page":
                jobs.append((w, "tiffcp_page_%s_lsb2msb.tif" % tag,
                             [tiffcp, "-c", c, "-f", "lsb2msb", path, "@OUT"]))
                jobs.append((w, "tiffcp_page_%s_lsb2msb_r13.tif" % tag,
                             [tiffcp, "-B", "-c", c, "-f", "lsb2msb", "-r", "13", path, "@OUT"]))
    if "photo" in base_tiffs:
        # Strips whose rows do not divide the height, one huge strip, and a
        # many-page file copied from several bases.
        jobs.append((w, "tiffcp_photo_one_strip.tif",
                     [tiffcp, "-s", "-r", "100000", base_tiffs["photo"], "@OUT"]))
        jobs.append((w, "tiffcp_photo_lzw_one_strip_mm.tif",
                     [tiffcp, "-B", "-c", "lzw", "-r", "100000", base_tiffs["photo"], "@OUT"]))
        jobs.append((w, "tiffcp_photo_packbits_one_strip.tif",
                     [tiffcp, "-c", "packbits", "-r", "100000", base_tiffs["photo"], "@OUT"]))
        jobs.append((w, "tiffcp_multipage.tif",
                     [tiffcp, "-c", "lzw", base_tiffs["photo"], base_tiffs["gray"],
                      base_tiffs["page"], base_tiffs["edges"], base_tiffs["photo16"], "@OUT"]))
        jobs.append((w, "tiffcp_multipage_mm.tif",
                     [tiffcp, "-B", "-c", "packbits", base_tiffs["page"], base_tiffs["photo"],
                      base_tiffs["gray"], "@OUT"]))
        jobs.append((w, "tiffcp_photo_bigtiff.tif", [tiffcp, "-8", base_tiffs["photo"], "@OUT"]))

    # raw2tiff: every sample type, interleaving and photometric it takes.
    import numpy as np
    photo = np.load(src("photo.npy"))
    photo16 = np.load(src("photo16.npy"))
    raws = {}
    def raw(name, array):
        path = os.path.join(SRC, "libtiff", name + ".raw")
        array.tofile(path)
        raws[name] = path
    raw("rgb8", photo)
    raw("rgb8_band", np.ascontiguousarray(photo.transpose(2, 0, 1)))
    raw("gray8", photo[:, :, 1])
    raw("gray16", photo16[:, :, 1].astype("<u2"))
    raw("sgray16", (photo16[:, :, 1].astype(np.int32) - 32768).astype("<i2"))
    raw("sgray8", (photo[:, :, 1].astype(np.int16) - 128).astype("i1"))
    raw("rgb16", photo16.astype("<u2"))
    raw("gray32", (photo16[:, :, 1].astype(np.uint32) * 65537).astype("<u4"))
    raw("float32", (photo[:, :, 1] / 255.0).astype("<f4"))
    cmyk = np.dstack([255 - photo, np.minimum.reduce([255 - photo[:, :, i] for i in range(3)])])
    raw("cmyk8", cmyk.astype(np.uint8))
    lab = np.dstack([photo[:, :, 1], (photo[:, :, 0].astype(int) - 128).astype(np.int8).view(np.uint8),
                     (photo[:, :, 2].astype(int) - 128).astype(np.int8).view(np.uint8)])
    raw("lab8", lab.astype(np.uint8))
    raw("ycbcr8", photo)  # treated as Y, Cb, Cr samples, unsubsampled
    h, wd = photo.shape[:2]
    cases = [
        ("rgb8", ["-b", "3", "-p", "rgb"]), ("rgb8_band", ["-b", "3", "-p", "rgb", "-i", "band"]),
        ("gray8", ["-p", "minisblack"]), ("gray8", ["-p", "miniswhite"]),
        ("gray16", ["-d", "short"]), ("sgray16", ["-d", "sshort"]), ("sgray8", ["-d", "sbyte"]),
        ("rgb16", ["-b", "3", "-d", "short", "-p", "rgb"]), ("gray32", ["-d", "long"]),
        ("float32", ["-d", "float"]), ("cmyk8", ["-b", "4", "-p", "cmyk"]),
        ("lab8", ["-b", "3", "-p", "cielab"]), ("ycbcr8", ["-b", "3", "-p", "ycbcr"]),
    ]
    for name, opts in cases:
        for c in ("none", "lzw", "packbits"):
            photometric = opts[opts.index("-p") + 1] if "-p" in opts else ""
            label = "raw2tiff_%s%s_%s" % (name, "_" + photometric if photometric else "", c)
            jobs.append((w, label + ".tif", [raw2tiff, "-w", str(wd), "-l", str(h), "-c", c,
                                             "-r", "11"] + opts + [raws[name], "@OUT"]))

    # The single-purpose tools.
    tools = {t: tool(t) for t in ("tiff2bw", "tiffcrop", "pal2rgb", "tiffdither", "tiffmedian",
                                  "tiff2rgba", "fax2tiff", "tiffset")}
    if tools["tiff2bw"] and "photo" in base_tiffs:
        for c in ("none", "lzw", "packbits"):
            jobs.append((w, "tiff2bw_%s.tif" % c,
                         [tools["tiff2bw"], "-c", c, "-r", "9", base_tiffs["photo"], "@OUT"]))
    if tools["tiffmedian"] and "photo" in base_tiffs:
        for c in ("none", "lzw", "packbits"):
            jobs.append((w, "tiffmedian_%s.tif" % c,
                         [tools["tiffmedian"], "-c", c, "-r", "13", base_tiffs["photo"], "@OUT"]))
        jobs.append((w, "tiffmedian_16colours.tif",
                     [tools["tiffmedian"], "-C", "16", base_tiffs["photo"], "@OUT"]))
    if tools["tiffdither"] and "gray" in base_tiffs:
        for c in ("none", "packbits", "g3", "g4", "lzw"):
            jobs.append((w, "tiffdither_%s.tif" % c,
                         [tools["tiffdither"], "-c", c, base_tiffs["gray"], "@OUT"]))
        jobs.append((w, "tiffdither_lsb2msb.tif",
                     [tools["tiffdither"], "-f", "lsb2msb", base_tiffs["gray"], "@OUT"]))
    if tools["tiff2rgba"] and "photo" in base_tiffs:
        jobs.append((w, "tiff2rgba_lzw.tif",
                     [tools["tiff2rgba"], "-c", "lzw", base_tiffs["photo"], "@OUT"]))
        jobs.append((w, "tiff2rgba_noalpha.tif",
                     [tools["tiff2rgba"], "-n", base_tiffs["face"], "@OUT"]))
    if tools["tiffcrop"]:
        for b in ("photo", "page", "gray", "photo16"):
            if b not in base_tiffs:
                continue
            jobs.append((w, "tiffcrop_%s_zone.tif" % b,
                         [tools["tiffcrop"], "-U", "px", "-z", "3,5,90,70", base_tiffs[b], "@OUT"]))
            jobs.append((w, "tiffcrop_%s_rotate90.tif" % b,
                         [tools["tiffcrop"], "-R", "90", base_tiffs[b], "@OUT"]))
            jobs.append((w, "tiffcrop_%s_mirror.tif" % b,
                         [tools["tiffcrop"], "-F", "both", "-c", "lzw", base_tiffs[b], "@OUT"]))
            jobs.append((w, "tiffcrop_%s_tiled.tif" % b,
                         [tools["tiffcrop"], "-t", "-w", "32", "-l", "32", "-c", "packbits",
                          base_tiffs[b], "@OUT"]))
            jobs.append((w, "tiffcrop_%s_invert.tif" % b,
                         [tools["tiffcrop"], "-I", "both", base_tiffs[b], "@OUT"]))
    return tools, base_tiffs


def libtiff_after(tools, base_tiffs):
    """Tools that read what an earlier libtiff tool wrote."""
    w = "libtiff"
    jobs = []
    palette = os.path.join(OUT, "files", w, "tiffmedian_none.tif")
    if tools.get("pal2rgb") and os.path.exists(palette):
        for c in ("none", "lzw", "packbits"):
            jobs.append((w, "pal2rgb_%s.tif" % c,
                         [tools["pal2rgb"], "-c", c, "-r", "10", palette, "@OUT"]))
        jobs.append((w, "pal2rgb_separate.tif",
                     [tools["pal2rgb"], "-p", "separate", palette, "@OUT"]))
    if tools.get("tiffset"):
        # Every orientation, on a gray and a colour page, and a resolution in
        # centimetres, set after the writing.
        for b in ("photo", "gray"):
            for orientation in range(1, 9):
                jobs.append((w, "tiffset_%s_orientation%d.tif" % (b, orientation),
                             ["/bin/sh", "-c", 'cp "$1" "$0" && "$2" -s 274 %d "$0"' % orientation,
                              "@OUT", base_tiffs[b], tools["tiffset"]]))
        jobs.append((w, "tiffset_photo_centimetres.tif",
                     ["/bin/sh", "-c", 'cp "$1" "$0" && "$2" -s 296 3 "$0"', "@OUT",
                      base_tiffs["photo"], tools["tiffset"]]))
    g3 = os.path.join(SRC, "libtiff", "page_g3_one_strip.tif")
    if tools.get("fax2tiff") and "page" in base_tiffs:
        subprocess.run([tool("tiffcp"), "-c", "g3", "-r", "100000", base_tiffs["page"], g3],
                       stderr=subprocess.DEVNULL)
    if tools.get("fax2tiff") and os.path.exists(g3):
        # The raw Group 3 bytes of a one-strip page, handed to fax2tiff.
        fax = fax_bytes(g3)
        if fax:
            path = os.path.join(SRC, "libtiff", "page.g3")
            with open(path, "wb") as f:
                f.write(fax)
            width = "301"
            for opts, name in ((["-1", "-p"], "fax2tiff_g3"), (["-4"], "fax2tiff_g4"),
                               (["-3", "-1"], "fax2tiff_g3_1d"), (["-R", "98"], "fax2tiff_lowres"),
                               (["-3", "-2", "-A"], "fax2tiff_g3_2d_aligned"),
                               (["-M", "-1"], "fax2tiff_lsb2msb_out"),
                               (["-p", "-s"], "fax2tiff_g3_strips"), (["-c", "lzw", "-r", "64"],
                                                                      "fax2tiff_lzw")):
                jobs.append((w, name + ".tif",
                             [tools["fax2tiff"], "-X", width, "-o", "@OUT"] + opts + [path]))
    return jobs


def fax_bytes(path):
    """The concatenated strip bytes of a TIFF page, read with Pillow."""
    from PIL import Image
    try:
        im = Image.open(path)
        offsets = im.tag_v2.get(273)
        counts = im.tag_v2.get(279)
        data = b""
        with open(path, "rb") as f:
            for o, c in zip(offsets, counts):
                f.seek(o)
                data += f.read(c)
        return data
    except Exception:
        return None


# ---- Pillow ----

def pillow_writer():
    try:
        from PIL import Image, TiffImagePlugin
    except ImportError:
        MISSING.append("pillow")
        return
    import numpy as np
    w = "pillow"
    os.makedirs(os.path.join(OUT, "files", w), exist_ok=True)
    photo = Image.open(src("photo.png")).convert("RGB")
    page = Image.open(src("page_small.png")).convert("1")
    rgba = Image.open(src("edges_rgba.png")).convert("RGBA")
    la = Image.open(src("edges_la.png")).convert("LA")
    photo16 = np.load(src("photo16.npy"))
    pictures = {
        "1": page, "L": photo.convert("L"), "P": photo.quantize(200),
        "P16": photo.quantize(16), "RGB": photo, "RGBA": rgba, "CMYK": photo.convert("CMYK"),
        "YCbCr": photo.convert("YCbCr"), "LAB": photo.convert("LAB"), "LA": la,
        "PA": rgba.convert("PA") if "PA" in Image.MODES else None,
        "RGBX": photo.convert("RGBX"),
        "I;16": Image.fromarray(photo16[:, :, 1].astype(np.uint16)),
        "I": Image.fromarray(photo16[:, :, 1].astype(np.int32) - 30000),
        "F": Image.fromarray((photo16[:, :, 1] / 65535.0).astype(np.float32)),
    }
    try:
        pictures["I;16B"] = Image.fromarray(photo16[:, :, 1].astype(">u2"), "I;16B")
    except Exception:
        pass
    for mode in ("I;16S", "I;16BS"):
        try:
            pictures[mode] = Image.frombytes(mode, (171, 113),
                                             (photo16[:, :, 1].astype(np.int32) - 32768)
                                             .astype("<i2" if mode == "I;16S" else ">i2").tobytes())
        except Exception:
            pass
    compressions = ["raw", "tiff_lzw", "packbits", "tiff_deflate", "tiff_adobe_deflate", "jpeg",
                    "group3", "group4", "tiff_ccitt", "lzma", "zstd", "webp", "tiff_raw_16",
                    "tiff_sgilog", "tiff_thunderscan"]
    for mode, im in pictures.items():
        if im is None:
            continue
        for c in compressions:
            if c in ("group3", "group4", "tiff_ccitt") and mode != "1":
                continue
            name = "pil_%s_%s.tif" % (mode.replace(";", "_"), c)
            in_process(w, name, lambda path: im.save(path, compression=c, dpi=(300, 300)))
    # Exif, multi-page, resolution in centimetres, strips of odd sizes.
    def save(name, im, **kw):
        in_process(w, name, lambda path: im.save(path, **kw))
    exif = Image.Exif()
    exif[0x010F] = "Corpus Camera"
    exif[0x0132] = "2024:01:02 03:04:05"
    save("pil_rgb_exif.tif", photo, exif=exif)
    save("pil_rgb_exif_lzw.tif", photo, exif=exif, compression="tiff_lzw")
    save("pil_multipage.tif", photo, save_all=True,
         append_images=[photo.convert("L"), page, photo.quantize(64), rgba])
    save("pil_multipage_lzw.tif", photo, save_all=True, compression="tiff_lzw",
         append_images=[photo.convert("L"), photo.convert("CMYK")])
    info = TiffImagePlugin.ImageFileDirectory_v2()
    info[296] = 3
    info[282] = 118.11
    info[283] = 118.11
    save("pil_rgb_cm.tif", photo, tiffinfo=info)
    save("pil_rgb_description.tif", photo, description="corpus", software="Pillow corpus")
    old = getattr(TiffImagePlugin, "STRIP_SIZE", None)
    for size in (1000, 40000):
        if old is not None:
            TiffImagePlugin.STRIP_SIZE = size
        save("pil_rgb_strips%d.tif" % size, photo)
        save("pil_rgb_strips%d_lzw.tif" % size, photo, compression="tiff_lzw")
    if old is not None:
        TiffImagePlugin.STRIP_SIZE = old
    for mode in ("1", "L", "RGB"):
        im = pictures[mode]
        for size in ((1, 1), (1, 57), (83, 1), (7, 9)):
            save("pil_%s_%dx%d.tif" % (mode, size[0], size[1]), im.resize(size))


# ---- ImageMagick and GraphicsMagick ----

def magick_jobs(jobs, writer, argv0):
    w = writer
    photo, page, rgba, gray = src("photo.png"), src("page_small.png"), src("edges_rgba.png"), \
        src("photo_gray.png")
    photo16 = src("photo16.ppm")
    la = src("edges_la.png")
    def add(name, args):
        # Without -compress both take the compression of the PNG source
        # (Deflate), which the module does not read: uncompressed instead.
        if "-compress" not in args:
            args = args + ["-compress", "None"]
        jobs.append((w, name + ".tif", argv0 + args + ["TIFF:@OUT"]))
    for compress in ("None", "LZW", "RLE", "Zip", "JPEG", "LZMA", "ZSTD", "WebP", "Group4",
                     "Fax", "JBIG", "BZip"):
        bilevel = compress in ("Group4", "Fax", "JBIG")
        source = page if bilevel else photo
        add("%s_%s" % (w, compress.lower()), [source, "-compress", compress])
        add("%s_%s_msb" % (w, compress.lower()), [source, "-endian", "MSB", "-compress", compress])
    for depth in ("1", "2", "4", "8", "16", "32"):
        for source, label in ((gray, "gray"), (photo, "rgb")):
            add("%s_%s_depth%s" % (w, label, depth), [source, "-depth", depth])
            add("%s_%s_depth%s_lzw_msb" % (w, label, depth),
                [source, "-depth", depth, "-endian", "MSB", "-compress", "LZW"])
    types = ["Bilevel", "Grayscale", "GrayscaleAlpha", "GrayscaleMatte", "Palette", "PaletteAlpha",
             "PaletteMatte", "TrueColor", "TrueColorAlpha", "TrueColorMatte", "ColorSeparation",
             "ColorSeparationAlpha", "ColorSeparationMatte", "Optimize"]
    for t in types:
        source = rgba if "Alpha" in t or "Matte" in t else photo
        add("%s_type_%s" % (w, t.lower()), [source, "-type", t])
        add("%s_type_%s_packbits" % (w, t.lower()), [source, "-type", t, "-compress", "RLE"])
    for cs in ("CMYK", "YCbCr", "Lab", "Gray", "sRGB"):
        add("%s_colorspace_%s" % (w, cs.lower()), [photo, "-colorspace", cs])
        add("%s_colorspace_%s_lzw_msb" % (w, cs.lower()),
            [photo, "-colorspace", cs, "-compress", "LZW", "-endian", "MSB"])
        add("%s_colorspace_%s_16" % (w, cs.lower()), [photo16, "-colorspace", cs, "-depth", "16"])
    add("%s_planar" % w, [photo, "-interlace", "Plane"])
    add("%s_planar_lzw" % w, [photo, "-interlace", "Plane", "-compress", "LZW"])
    add("%s_planar_rgba" % w, [rgba, "-interlace", "Plane"])
    add("%s_planar_cmyk" % w, [photo, "-colorspace", "CMYK", "-interlace", "Plane"])
    add("%s_la" % w, [la])
    add("%s_rgba_16" % w, [rgba, "-depth", "16"])
    add("%s_rgba16_planar_msb" % w, [rgba, "-depth", "16", "-interlace", "Plane", "-endian", "MSB"])
    add("%s_units_cm" % w, [photo, "-units", "PixelsPerCentimeter", "-density", "28.35"])
    add("%s_units_inch" % w, [photo, "-units", "PixelsPerInch", "-density", "300x150"])
    add("%s_multipage" % w, [photo, gray, page, rgba, "-adjoin"])
    add("%s_orient_rotated" % w, [photo, "-orient", "RightTop"])
    add("%s_orient_bottomleft" % w, [photo, "-orient", "BottomLeft"])
    add("%s_gray16_signed" % w, [photo16, "-colorspace", "Gray", "-depth", "16",
                                 "-define", "quantum:format=signed"])
    add("%s_rgb16_signed" % w, [photo16, "-depth", "16", "-define", "quantum:format=signed"])
    # Floating-point samples take the floating-point predictor, which needs
    # a compression.
    for compress in ("LZW", "Zip"):
        c = ["-compress", compress]
        add("%s_float_%s" % (w, compress.lower()),
            [photo, "-define", "quantum:format=floating-point", "-depth", "32"] + c)
        add("%s_float16_%s" % (w, compress.lower()),
            [photo, "-define", "quantum:format=floating-point", "-depth", "16"] + c)
        add("%s_float64_%s" % (w, compress.lower()),
            [gray, "-define", "quantum:format=floating-point", "-depth", "64"] + c)
        add("%s_gray_float_%s" % (w, compress.lower()),
            [gray, "-define", "quantum:format=floating-point", "-depth", "32"] + c)
    defines = [
        ("rps1", ["-define", "tiff:rows-per-strip=1"]),
        ("rps7", ["-define", "tiff:rows-per-strip=7"]),
        ("rps_huge", ["-define", "tiff:rows-per-strip=100000"]),
        ("tiles", ["-define", "tiff:tile-geometry=32x16"]),
        ("tiles_lzw", ["-define", "tiff:tile-geometry=48x48", "-compress", "LZW"]),
        ("tiles_packbits_msb", ["-define", "tiff:tile-geometry=16x16", "-compress", "RLE",
                                "-endian", "MSB"]),
        ("fill_lsb", ["-define", "tiff:fill-order=lsb"]),
        ("predictor", ["-define", "tiff:predictor=2", "-compress", "LZW"]),
        ("predictor_msb", ["-define", "tiff:predictor=2", "-compress", "LZW", "-endian", "MSB"]),
        ("alpha_associated", ["-define", "tiff:alpha=associated"]),
        ("alpha_unspecified", ["-define", "tiff:alpha=unspecified"]),
        ("endian_msb", ["-define", "tiff:endian=msb"]),
        ("exif", ["-define", "tiff:exif-properties=true"]),
    ]
    for name, args in defines:
        add("%s_define_%s" % (w, name), [rgba if "alpha" in name else photo] + args)
    for name, args in (("miniswhite", ["-define", "tiff:photometric=min-is-white"]),
                       ("fill_lsb", ["-define", "tiff:fill-order=lsb"]),
                       ("fax_fill_lsb", ["-define", "tiff:fill-order=lsb", "-compress", "Fax"]),
                       ("g4_fill_lsb", ["-define", "tiff:fill-order=lsb", "-compress", "Group4"]),
                       ("g3_2d", ["-compress", "Fax", "-define", "tiff:group-three-options=1"]),
                       ("packbits_fill_lsb", ["-define", "tiff:fill-order=lsb", "-compress",
                                              "RLE"]),
                       ("lzw_fill_lsb", ["-define", "tiff:fill-order=lsb", "-compress", "LZW"]),
                       ("rps1", ["-define", "tiff:rows-per-strip=1", "-compress", "Group4"]),
                       ("tiles", ["-define", "tiff:tile-geometry=64x64", "-compress", "Group4"])):
        add("%s_page_%s" % (w, name), [page, "-monochrome"] + args)
    # GraphicsMagick's own defines.
    if writer == "graphicsmagick":
        for name, args in (
                ("bits12", ["-define", "tiff:bits-per-sample=12"]),
                ("bits10", ["-define", "tiff:bits-per-sample=10"]),
                ("bits4", ["-define", "tiff:bits-per-sample=4"]),
                ("samples4", ["-define", "tiff:samples-per-pixel=4", "-type", "TrueColorMatte"]),
                ("sample_int", ["-define", "tiff:sample-format=int", "-depth", "16"]),
                ("ieeefp", ["-define", "tiff:sample-format=ieeefp", "-depth", "32"]),
                ("tile_wh", ["-define", "tiff:tile-width=32", "-define", "tiff:tile-height=48"]),
                ("tile", ["-define", "tiff:tile"]),
                ("strip_bytes", ["-define", "tiff:strip-per-page=false",
                                 "-define", "tiff:rows-per-strip=3"]),
                ("predictor2_16", ["-depth", "16", "-define", "tiff:predictor=2", "-compress",
                                   "LZW"]),
        ):
            add("%s_define_%s" % (w, name), [photo16 if "16" in name else photo] + args)
        add("%s_gray_bits12" % w, [gray, "-define", "tiff:bits-per-sample=12"])
        add("%s_gray_bits12_msb" % w, [gray, "-define", "tiff:bits-per-sample=12", "-endian", "MSB"])
        add("%s_gray_bits6" % w, [gray, "-define", "tiff:bits-per-sample=6"])


# ---- GDAL ----

def gdal_jobs(jobs):
    gdal = tool("gdal_translate")
    if not gdal:
        MISSING.append("gdal")
        return
    w = "gdal"
    photo, gray, page, rgba = src("photo.png"), src("photo_gray.png"), src("page_small.png"), \
        src("edges_rgba.png")
    base = [gdal, "-q", "-of", "GTiff", "-co", "PROFILE=BASELINE"]
    def add(name, source, args):
        jobs.append((w, name + ".tif", base + args + [source, "@OUT"]))
    for c in ("NONE", "LZW", "PACKBITS", "DEFLATE", "JPEG", "LZMA", "ZSTD", "WEBP", "LERC"):
        add("gdal_%s" % c.lower(), photo, ["-co", "COMPRESS=" + c])
        add("gdal_%s_band" % c.lower(), photo, ["-co", "COMPRESS=" + c, "-co", "INTERLEAVE=BAND"])
        add("gdal_%s_tiled" % c.lower(), photo, ["-co", "COMPRESS=" + c, "-co", "TILED=YES",
                                                  "-co", "BLOCKXSIZE=32", "-co", "BLOCKYSIZE=16"])
    for c in ("CCITTRLE", "CCITTFAX3", "CCITTFAX4"):
        add("gdal_page_%s" % c.lower(), page, ["-co", "COMPRESS=" + c, "-co", "NBITS=1",
                                               "-scale", "0", "255", "0", "1"])
    for p in ("MINISBLACK", "MINISWHITE", "RGB", "CMYK", "YCBCR", "CIELAB", "ICCLAB", "ITULAB"):
        add("gdal_photometric_%s" % p.lower(), photo, ["-co", "PHOTOMETRIC=" + p])
        add("gdal_photometric_%s_lzw" % p.lower(), photo, ["-co", "PHOTOMETRIC=" + p, "-co",
                                                           "COMPRESS=LZW"])
    add("gdal_ycbcr_jpeg", photo, ["-co", "PHOTOMETRIC=YCBCR", "-co", "COMPRESS=JPEG"])
    for ot in ("Int8", "Int16", "UInt16", "UInt32", "Int32", "Float32", "Float64", "CInt16"):
        # This GDAL writes signed bytes as Byte with a pixel type.
        kind = ["-ot", "Byte", "-co", "PIXELTYPE=SIGNEDBYTE"] if ot == "Int8" else ["-ot", ot]
        for extra in ([], ["-co", "ENDIANNESS=BIG"], ["-co", "COMPRESS=LZW", "-co", "PREDICTOR=2"]):
            label = "gdal_gray_%s%s" % (ot.lower(), "_msb" if "ENDIANNESS=BIG" in extra else
                                        "_lzw2" if extra else "")
            add(label, gray, kind + extra)
    for bits in range(1, 17):
        # Samples scaled to the depth: GDAL refuses values that do not fit.
        fit = ["-ot", "UInt16" if bits > 8 else "Byte", "-scale", "0", "255", "0",
               str((1 << bits) - 1), "-co", "NBITS=%d" % bits]
        add("gdal_gray_nbits%d" % bits, gray, fit)
        if bits in (2, 4, 12):
            add("gdal_rgb_nbits%d" % bits, photo, fit)
            add("gdal_gray_nbits%d_msb" % bits, gray, fit + ["-co", "ENDIANNESS=BIG"])
    add("gdal_rgba", rgba, [])
    add("gdal_rgba_alpha_no", rgba, ["-co", "ALPHA=NO"])
    add("gdal_rgba_alpha_premultiplied", rgba, ["-co", "ALPHA=PREMULTIPLIED"])
    add("gdal_rgba_band", rgba, ["-co", "INTERLEAVE=BAND"])
    add("gdal_gray_predictor2_uint16", gray, ["-ot", "UInt16", "-co", "COMPRESS=LZW", "-co",
                                              "PREDICTOR=2", "-co", "ENDIANNESS=BIG"])
    add("gdal_rgb_predictor2", photo, ["-co", "COMPRESS=LZW", "-co", "PREDICTOR=2"])
    add("gdal_rgb_predictor2_band", photo, ["-co", "COMPRESS=LZW", "-co", "PREDICTOR=2", "-co",
                                            "INTERLEAVE=BAND"])
    add("gdal_rgb_rps1", photo, ["-co", "BLOCKYSIZE=1"])
    add("gdal_rgb_rps7_packbits", photo, ["-co", "BLOCKYSIZE=7", "-co", "COMPRESS=PACKBITS"])
    add("gdal_gray_sparse", gray, ["-co", "SPARSE_OK=TRUE", "-scale", "0", "255", "0", "0"])
    add("gdal_gray_bigtiff", gray, ["-co", "BIGTIFF=YES"])
    add("gdal_palette_expand", photo, ["-b", "1", "-co", "PHOTOMETRIC=PALETTE"])
    add("gdal_gray_extra_bands", photo, ["-co", "PHOTOMETRIC=MINISBLACK", "-co",
                                         "INTERLEAVE=PIXEL"])


# ---- tifffile ----

def tifffile_writer():
    try:
        import numpy as np
        import tifffile
    except ImportError:
        MISSING.append("tifffile")
        return
    w = "tifffile"
    os.makedirs(os.path.join(OUT, "files", w), exist_ok=True)
    photo = np.load(src("photo.npy"))
    photo16 = np.load(src("photo16.npy"))
    gray = photo[:, :, 1]
    def save(name, data, **kw):
        in_process(w, name, lambda path: tifffile.imwrite(path, data, **kw))
    for order in ("<", ">"):
        o = "ii" if order == "<" else "mm"
        for dtype in ("u1", "i1", "u2", "i2", "u4", "i4", "f4", "f8", "f2"):
            data = (gray.astype(np.float64) * (257 if dtype[1] != "1" else 1))
            if dtype.startswith("i"):
                data = data - (128 if dtype == "i1" else 32768)
            if dtype.startswith("f"):
                data = data / 65535.0
            save("tifffile_gray_%s_%s.tif" % (dtype, o), data.astype(dtype), byteorder=order,
                 photometric="minisblack")
        save("tifffile_rgb_u1_%s.tif" % o, photo, byteorder=order, photometric="rgb")
        save("tifffile_rgb_u2_%s.tif" % o, photo16, byteorder=order, photometric="rgb")
        save("tifffile_rgb_i2_%s.tif" % o, (photo16.astype(np.int32) - 32768).astype(np.int16),
             byteorder=order, photometric="rgb")
        save("tifffile_rgb_planar_%s.tif" % o, np.ascontiguousarray(photo.transpose(2, 0, 1)),
             byteorder=order, photometric="rgb", planarconfig="separate")
        save("tifffile_rgb_tiled_%s.tif" % o, photo, byteorder=order, photometric="rgb",
             tile=(32, 48))
        save("tifffile_rgb16_planar_tiled_%s.tif" % o,
             np.ascontiguousarray(photo16.transpose(2, 0, 1)), byteorder=order,
             photometric="rgb", planarconfig="separate", tile=(16, 16))
        save("tifffile_rgba_%s.tif" % o, np.dstack([photo, gray]), byteorder=order,
             photometric="rgb", extrasamples=["unassalpha"])
        save("tifffile_rgb_extra2_%s.tif" % o, np.dstack([photo, gray, gray]), byteorder=order,
             photometric="rgb", extrasamples=["unassalpha", "unspecified"])
        save("tifffile_gray_alpha_%s.tif" % o, np.dstack([gray, gray[::-1]]), byteorder=order,
             photometric="minisblack", extrasamples=["assocalpha"], planarconfig="contig")
        save("tifffile_cmyk_%s.tif" % o, np.dstack([255 - photo, 255 - gray]), byteorder=order,
             photometric="separated")
        save("tifffile_cmyk16_%s.tif" % o, np.dstack([65535 - photo16, 65535 - photo16[:, :, 1:2]]),
             byteorder=order, photometric="separated")
        save("tifffile_palette_%s.tif" % o, (gray // 2).astype(np.uint8), byteorder=order,
             photometric="palette",
             colormap=np.array([np.arange(256) * 256, np.arange(256)[::-1] * 256,
                                (np.arange(256) * 97 % 256) * 256], dtype=np.uint16))
        save("tifffile_palette16_%s.tif" % o, (photo16[:, :, 1] >> 6).astype(np.uint16),
             byteorder=order, photometric="palette",
             colormap=np.array([np.arange(65536) % 65536, (np.arange(65536) * 7) % 65536,
                                (np.arange(65536) * 13) % 65536], dtype=np.uint16))
        save("tifffile_miniswhite_%s.tif" % o, gray, byteorder=order, photometric="miniswhite")
        save("tifffile_miniswhite16_%s.tif" % o, photo16[:, :, 1], byteorder=order,
             photometric="miniswhite")
        save("tifffile_bilevel_%s.tif" % o, np.packbits(gray > 128, axis=-1), byteorder=order,
             photometric="minisblack", bitspersample=1, shape=gray.shape)
        for c in ("zlib", "lzma", "packbits", "lzw", "zstd", "jpeg", "webp"):
            save("tifffile_gray_%s_%s.tif" % (c, o), gray, byteorder=order,
                 photometric="minisblack", compression=c)
        save("tifffile_rps3_%s.tif" % o, photo, byteorder=order, photometric="rgb",
             rowsperstrip=3)
        save("tifffile_multipage_%s.tif" % o, np.stack([gray, gray[::-1], gray[:, ::-1]]),
             byteorder=order, photometric="minisblack")
        save("tifffile_subifds_%s.tif" % o, photo, byteorder=order, photometric="rgb",
             subifds=1)
        save("tifffile_resolution_%s.tif" % o, photo, byteorder=order, photometric="rgb",
             resolution=(28.35, 28.35), resolutionunit="CENTIMETER")
        save("tifffile_bigtiff_%s.tif" % o, gray, byteorder=order, bigtiff=True)
        save("tifffile_ycbcr_%s.tif" % o, photo, byteorder=order, photometric="ycbcr",
             subsampling=(1, 1))


def tifffile_multiwrite():
    """Pages written one by one with TiffWriter: mixed pages, a described
    page, and an empty extra tag."""
    try:
        import numpy as np
        import tifffile
    except ImportError:
        return
    w = "tifffile"
    photo = np.load(src("photo.npy"))
    def write(path):
        with tifffile.TiffWriter(path) as tif:
            tif.write(photo, photometric="rgb", description="first", rowsperstrip=17)
            tif.write(photo[:, :, 0], photometric="minisblack")
            tif.write(photo[::2, ::3], photometric="rgb", tile=(16, 16))
            tif.write(photo[:, :, 2].astype(np.uint16) * 257, photometric="minisblack",
                      compression="zlib")
    in_process(w, "tifffile_mixed_pages.tif", write)


# ---- netpbm ----

def netpbm_jobs(jobs):
    pnmtotiff = tool("pamtotiff") or tool("pnmtotiff")
    if not pnmtotiff:
        MISSING.append("netpbm")
        return
    w = "netpbm"
    sources = {"photo": src("photo.ppm"), "gray": src("photo_gray.pgm"),
               "page": src("page_small.pbm"), "photo16": src("photo16.ppm"),
               "gray16": src("photo16_gray.pgm")}
    for b, path in sources.items():
        for c in ("none", "packbits", "lzw", "g3", "g4", "flate", "adobeflate"):
            if c in ("g3", "g4") and b != "page":
                continue
            for extra, label in (([], ""), (["-msb2lsb"], "_msb2lsb"), (["-lsb2msb"], "_lsb2msb"),
                                 (["-rowsperstrip", "3"], "_rps3"),
                                 (["-predictor", "2"], "_pred2")):
                if label == "_pred2" and c not in ("lzw", "flate"):
                    continue
                if label in ("_msb2lsb", "_lsb2msb") and b not in ("page", "gray"):
                    continue
                jobs.append((w, "pnmtotiff_%s_%s%s.tif" % (b, c, label),
                             ["/bin/sh", "-c", '%s -%s %s < %s > "$0"'
                              % (pnmtotiff, c, " ".join(extra), path), "@OUT"]))
    for bits in ("1", "2", "4", "8"):
        jobs.append((w, "pnmtotiff_palette_indexbits%s.tif" % bits,
                     ["/bin/sh", "-c", "pnmquant 16 %s 2>/dev/null | %s -indexbits 1,2,4,8 > \"$0\""
                      % (sources["photo"], pnmtotiff) if bits != "8" else
                      "pnmquant 200 %s 2>/dev/null | %s > \"$0\"" % (sources["photo"], pnmtotiff),
                      "@OUT"]))
    jobs.append((w, "pnmtotiff_page_miniswhite.tif",
                 ["/bin/sh", "-c", "%s -miniswhite < %s > \"$0\"" % (pnmtotiff, sources["page"]),
                  "@OUT"]))
    jobs.append((w, "pnmtotiff_gray_miniswhite.tif",
                 ["/bin/sh", "-c", "%s -miniswhite < %s > \"$0\"" % (pnmtotiff, sources["gray"]),
                  "@OUT"]))
    jobs.append((w, "pnmtotiff_g3_2d_fill.tif",
                 ["/bin/sh", "-c", "%s -g3 -2d -fill < %s > \"$0\"" % (pnmtotiff, sources["page"]),
                  "@OUT"]))
    jobs.append((w, "pnmtotiff_truecolor_gray.tif",
                 ["/bin/sh", "-c", "%s -truecolor < %s > \"$0\"" % (pnmtotiff, sources["gray"]),
                  "@OUT"]))
    jobs.append((w, "pnmtotiff_resolution.tif",
                 ["/bin/sh", "-c", "%s -xresolution 150 -yresolution 75 -resolutionunit centimeter "
                  "< %s > \"$0\"" % (pnmtotiff, sources["photo"]), "@OUT"]))


# ---- libvips ----

def vips_jobs(jobs):
    vips = tool("vips")
    if not vips:
        MISSING.append("libvips")
        return
    w = "libvips"
    photo, gray, page, rgba = src("photo.png"), src("photo_gray.png"), src("page_small.png"), \
        src("edges_rgba.png")
    def add(name, source, args):
        jobs.append((w, name + ".tif", [vips, "tiffsave", source, "@OUT"] + args))
    for c in ("none", "lzw", "packbits", "deflate", "jpeg", "webp", "zstd", "jp2k"):
        for pred in ("none", "horizontal"):
            add("vips_%s_pred%s" % (c, pred), photo, ["--compression", c, "--predictor", pred])
        add("vips_%s_tiled" % c, photo, ["--compression", c, "--tile", "--tile-width", "32",
                                         "--tile-height", "32"])
    add("vips_page_g4", page, ["--compression", "ccittfax4", "--bitdepth", "1"])
    add("vips_page_g4_miniswhite", page, ["--compression", "ccittfax4", "--bitdepth", "1",
                                         "--miniswhite"])
    for bits in ("1", "2", "4"):
        add("vips_gray_bitdepth%s" % bits, gray, ["--bitdepth", bits])
        add("vips_gray_bitdepth%s_miniswhite" % bits, gray, ["--bitdepth", bits, "--miniswhite"])
    add("vips_rgba", rgba, [])
    add("vips_rgba_premultiply", rgba, ["--premultiply"])
    add("vips_pyramid", photo, ["--pyramid", "--tile", "--tile-width", "16", "--tile-height", "16"])
    add("vips_pyramid_subifd", photo, ["--pyramid", "--subifd", "--tile", "--tile-width", "16",
                                       "--tile-height", "16"])
    add("vips_inch", photo, ["--resunit", "inch", "--xres", "11.811", "--yres", "5.9"])
    add("vips_properties", photo, ["--properties"])
    add("vips_bigtiff", photo, ["--bigtiff"])
    jobs.append((w, "vips_ushort.tif", ["/bin/sh", "-c",
                 "%s cast %s \"$0\"[compression=lzw] ushort" % (vips, photo), "@OUT"]))
    jobs.append((w, "vips_cmyk.tif", ["/bin/sh", "-c",
                 "%s colourspace %s \"$0\" cmyk" % (vips, photo), "@OUT"]))
    jobs.append((w, "vips_lab.tif", ["/bin/sh", "-c",
                 "%s colourspace %s \"$0\" lab" % (vips, photo), "@OUT"]))
    jobs.append((w, "vips_labs.tif", ["/bin/sh", "-c",
                 "%s colourspace %s \"$0\" labs" % (vips, photo), "@OUT"]))
    jobs.append((w, "vips_float.tif", ["/bin/sh", "-c",
                 "%s cast %s \"$0\" float" % (vips, gray), "@OUT"]))
    jobs.append((w, "vips_char.tif", ["/bin/sh", "-c",
                 "%s cast %s \"$0\" char" % (vips, gray), "@OUT"]))


def main():
    global OUT, SRC
    args = sys.argv[1:]
    if_stale = args[:1] == ["--if-stale"]
    if if_stale:
        args = args[1:]
    if len(args) != 1:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    OUT = os.path.abspath(args[0])
    manifest = os.path.join(OUT, "MANIFEST.txt")
    if if_stale and os.path.exists(manifest) and \
            os.path.getmtime(manifest) > os.path.getmtime(os.path.abspath(__file__)):
        print("build_corpus: %s is up to date" % OUT)
        return 0
    SRC = os.path.join(OUT, "sources")
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(os.path.join(OUT, "files"))
    try:
        make_sources()
    except ImportError as error:
        print("build_corpus: no Pillow or numpy (%s): nothing built" % error, file=sys.stderr)
        return 0

    jobs = []
    lib = libtiff_writers(jobs)
    for writer, program in (("imagemagick", "convert-im6.q16"), ("graphicsmagick", "gm")):
        path = tool(program) or (tool("convert") if writer == "imagemagick" else None)
        if path:
            magick_jobs(jobs, writer, [path] if writer == "imagemagick" else [path, "convert"])
        else:
            MISSING.append(writer)
    gdal_jobs(jobs)
    netpbm_jobs(jobs)
    vips_jobs(jobs)
    for writer, _, _ in jobs:
        os.makedirs(os.path.join(OUT, "files", writer), exist_ok=True)

    def one(job):
        writer, name, argv = job
        return writer if run(writer, name, argv) else None
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for writer in pool.map(one, jobs):
            if writer:
                WRITTEN[writer] = WRITTEN.get(writer, 0) + 1
        if lib:
            for writer in pool.map(one, libtiff_after(*lib)):
                if writer:
                    WRITTEN[writer] = WRITTEN.get(writer, 0) + 1
    pillow_writer()
    tifffile_writer()
    tifffile_multiwrite()

    with open(os.path.join(OUT, "MANIFEST.txt"), "w") as f:
        for writer in sorted(WRITTEN):
            f.write("written %s %d\n" % (writer, WRITTEN[writer]))
        for writer in MISSING:
            f.write("missing %s\n" % writer)
        for writer, name, note in LOG:
            f.write("refused %s %s: %s\n" % (writer, name, note.replace("\n", " ")))
    total = sum(WRITTEN.values())
    print("build_corpus: %d files from %d writers in %s (missing: %s; %d invocations refused)"
          % (total, len(WRITTEN), OUT, ", ".join(MISSING) or "none", len(LOG)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
