#!/usr/bin/env python3
"""Makes one sample file per file type of data/signatures.reg, for the tests.

Usage: make-signature-samples.py OUTDIR

Writes the samples into OUTDIR and a manifest OUTDIR/manifest.tsv with one
line per sample: type id, file name, byte offset of the sector that carries
the signature (32768 for ISO 9660 images, else 0), and how it was made:
"tool" (written by a real program of this machine: ImageMagick, ffmpeg,
Python's standard library, the compilers, git, openssl...), "system" (a file
of the system, e.g. a font) or "crafted" (the format's header built here
byte by byte from its published layout, for formats no program here
writes). A generator whose tool is missing is skipped, or falls back to a
crafted header where one is given.
"""
import bz2, gzip, io, lzma, os, shutil, sqlite3, struct, subprocess, sys, tarfile, wave, zipfile, zlib, glob, plistlib

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
MANIFEST = []
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else shutil.which("convert")
FFMPEG = shutil.which("ffmpeg")
# ffmpeg's quiet start and its two generated sources: a tone and a test clip.
FFMPEG_ARGS = ["-hide_banner", "-loglevel", "error", "-y"]
TONE = ["-f", "lavfi", "-i", "sine=frequency=440:duration=0.5:sample_rate=44100"]
CLIP = ["-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=0.5"]


def path(name):
    return os.path.join(OUT, name)


def add(type_id, name, how, offset=0):
    if not (os.path.exists(path(name)) and os.path.getsize(path(name)) > offset) and name in FALLBACK:
        write(name, FALLBACK[name])
        how = "crafted"
    if os.path.exists(path(name)) and os.path.getsize(path(name)) > offset:
        MANIFEST.append((type_id, name, offset, how))
    else:
        print("make-signature-samples: no sample for type %d (%s)" % (type_id, name), file=sys.stderr)


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)


def run(*args, **kw):
    return subprocess.run(list(args), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, **kw).returncode == 0


def pad(data, size=4096):
    return data + bytes(max(0, size - len(data)))


# Headers built by hand for samples whose program may be missing on a
# machine (the tests then still see every type).
def _icc():
    h = bytearray(128)
    struct.pack_into(">I4sI4s4s4s", h, 0, 128, b"none", 0x02100000, b"mntr", b"RGB ", b"XYZ ")
    h[36:40] = b"acsp"
    return bytes(h) + bytes(4)

FALLBACK = {
    # An OpenEXR header (magic, version 2, a channel list) where ImageMagick has no EXR coder.
    "image.exr": b"v/1\x01\x02\x00\x00\x00channels\x00chlist\x00" + (18).to_bytes(4, "little") + b"R\x00" + bytes(16) + b"\x00",
    "doc.pdf": b"%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n",
    "doc.ps": b"%!PS-Adobe-3.0\n%%Pages: 1\nshowpage\n%%EOF\n",
    "file.zst": bytes.fromhex("28B52FFD0458" ) + bytes(16),
    "file.lz4": bytes.fromhex("04224D186440A7") + bytes(16),
    "de.mo": struct.pack("<IIIIIII", 0x950412DE, 0, 1, 28, 36, 0, 44) + bytes(64),
    "store.jks": bytes.fromhex("FEEDFEED0000000200000001") + bytes(32),
    "Hello.class": bytes.fromhex("CAFEBABE0000003D") + bytes(32),
    "hello.jar": None,
    "package.deb": b"!<arch>\ndebian-binary   0           0     0     100644  4         `\n2.0\n",
    "objects.pack": b"PACK" + struct.pack(">II", 2, 0) + bytes(20),
    "id_ed25519": b"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----\n",
    "cert.pem": b"-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----\n",
    "font.ttf": struct.pack(">IHHHH", 0x00010000, 9, 128, 3, 16) + bytes(256),
    "font.otf": b"OTTO" + struct.pack(">HHHH", 9, 128, 3, 16) + bytes(256),
    "font.pfb": b"\x80\x01" + struct.pack("<I", 40) + b"%!PS-AdobeFont-1.0: Sample 001.000\n" + bytes(8),
    "font.t1": b"%!PS-AdobeFont-1.0: Sample 001.000\n%%CreationDate: 2026\n",
    "font.afm": b"StartFontMetrics 4.1\nFontName Sample\nEndFontMetrics\n",
    "profile.icc": _icc(),
}
FALLBACK = {k: v for k, v in FALLBACK.items() if v is not None}


# ---------------------------------------------------------------- images
def images():
    if not CONVERT:
        return
    src = path("src.png")
    run(CONVERT, "-size", "64x48", "gradient:red-blue", src)
    for tid, name in [(30, "jfif.jpg"), (33, "image.png"), (34, "image.gif"), (35, "image.tif"), (37, "image.psd"),
                      (38, "image.ico"), (40, "image.webp"), (41, "image.jp2"), (42, "image.j2k"),
                      (43, "image.heic"), (44, "image.avif"), (45, "image.exr"), (46, "image.hdr"), (47, "image.dds"),
                      (48, "image.fits"), (49, "image.pcx"), (50, "image.sgi"), (51, "image.ras"), (52, "image.mng"),
                      (53, "image.jng"), (58, "image.cin"), (59, "image.dpx"), (60, "image.miff"), (503, "image.bmp")]:
        run(CONVERT, src, *(["+dither", "-colors", "16"] if name.endswith(".gif") else []), path(name))
        # Without its coder ImageMagick writes PNG bytes under another name:
        # such a file is no sample of the type.
        if os.path.exists(path(name)) and not name.endswith(".png"):
            with open(path(name), "rb") as f:
                if f.read(8) == b"\x89PNG\r\n\x1a\n":
                    os.remove(path(name))
        add(tid, name, "tool")
    run(CONVERT, src, "-define", "tiff:endian=msb", path("motorola.tif"))
    add(36, "motorola.tif", "tool")
    run(CONVERT, src, "-define", "psd:write-layers=false", "PSB:" + path("image.psb"))
    add(37, "image.psb", "tool")
    for tid, name, fmt in [(503, "image3.bmp", "BMP3"), (503, "image2.bmp", "BMP2")]:
        run(CONVERT, src, fmt + ":" + path(name))
        add(tid, name, "tool")
    # A cursor: the icon directory with type 2 and a hot spot.
    if os.path.exists(path("image.ico")):
        cur = bytearray(open(path("image.ico"), "rb").read())
        cur[2] = 2
        struct.pack_into("<HH", cur, 10, 4, 4)
        write("image.cur", bytes(cur))
        add(39, "image.cur", "tool")
    # A JPEG without an APP0 segment, and one with an Exif segment: the JFIF
    # file with its APP0 replaced.
    try:
        data = open(path("jfif.jpg"), "rb").read()
        app0_len = struct.unpack(">H", data[4:6])[0]
        body = data[4 + app0_len:]
        while body[:2] in (b"\xff\xe1", b"\xff\xe2", b"\xff\xed", b"\xff\xee", b"\xff\xfe"):
            body = body[2 + struct.unpack(">H", body[2:4])[0]:]
        write("plain.jpg", b"\xff\xd8" + body)
        add(32, "plain.jpg", "tool")
        tiff = b"II*\x00\x08\x00\x00\x00" + struct.pack("<H", 0) + b"\x00\x00\x00\x00"
        exif = b"Exif\x00\x00" + tiff
        write("exif.jpg", b"\xff\xd8\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + body)
        add(31, "exif.jpg", "tool")
    except OSError:
        pass


def crafted_images():
    write("image.wmf", pad(b"\xd7\xcd\xc6\x9a\x00\x00" + struct.pack("<4hHI", 0, 0, 1000, 1000, 1440, 0) + b"\x00\x00"))
    add(54, "image.wmf", "crafted")
    emf = struct.pack("<II4i4i", 1, 108, 0, 0, 63, 47, 0, 0, 1000, 1000) + b" EMF" + struct.pack("<IIIHH", 0x10000, 108, 1, 0, 0)
    write("image.emf", pad(emf))
    add(55, "image.emf", "crafted")
    write("doc.djvu", pad(b"AT&TFORM" + struct.pack(">I", 100) + b"DJVUINFO" + struct.pack(">I", 10)))
    add(56, "doc.djvu", "crafted")
    write("icon.icns", pad(b"icns" + struct.pack(">I", 4096) + b"ic07" + struct.pack(">I", 8)))
    add(57, "icon.icns", "crafted")
    write("image.jxl", pad(b"\x00\x00\x00\x0cJXL \r\n\x87\n" + struct.pack(">I", 20) + b"ftypjxl \x00\x00\x00\x00jxl "))
    add(61, "image.jxl", "crafted")
    write("image.xcf", pad(b"gimp xcf v011\x00" + struct.pack(">III", 64, 48, 0)))
    add(62, "image.xcf", "crafted")
    write("image.cdr", pad(b"RIFF" + struct.pack("<I", 4000) + b"CDRDvrsn" + struct.pack("<IH", 2, 1300)))
    add(65, "image.cdr", "crafted")
    write("image.pspimage", pad(b"Paint Shop Pro Image File\n\x1a\x00\x00\x00\x00\x00" + struct.pack("<HH", 5, 0)))
    add(66, "image.pspimage", "crafted")


def zip_with_mimetype(name, mimetype, files):
    with zipfile.ZipFile(path(name), "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), mimetype, compress_type=zipfile.ZIP_STORED)
        for n, d in files:
            z.writestr(n, d, compress_type=zipfile.ZIP_DEFLATED)


def zips():
    png = open(path("image.png"), "rb").read() if os.path.exists(path("image.png")) else b""
    zip_with_mimetype("image.kra", "application/x-krita", [("maindoc.xml", "<DOC/>"), ("mergedimage.png", png)])
    add(63, "image.kra", "tool")
    zip_with_mimetype("image.ora", "image/openraster", [("stack.xml", "<image/>"), ("mergedimage.png", png)])
    add(64, "image.ora", "tool")
    for tid, ext, mt in [(113, "odt", "text"), (114, "ods", "spreadsheet"), (115, "odp", "presentation"), (116, "odg", "graphics")]:
        zip_with_mimetype("doc." + ext, "application/vnd.oasis.opendocument." + mt,
                          [("content.xml", "<office:document-content/>"), ("META-INF/manifest.xml", "<manifest/>")])
        add(tid, "doc." + ext, "tool")
    zip_with_mimetype("book.epub", "application/epub+zip", [("META-INF/container.xml", "<container/>")])
    add(117, "book.epub", "tool")
    with zipfile.ZipFile(path("doc.docx"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        z.writestr("_rels/.rels", "<Relationships/>")
        z.writestr("word/document.xml", "<w:document/>")
    add(112, "doc.docx", "tool")
    with zipfile.ZipFile(path("archive.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("readme.txt", "hello " * 100)
    add(150, "archive.zip", "tool")


def compound_document(stream):
    """A compound document (512-byte sectors) whose directory holds the Root
    Entry and one stream: header, one FAT sector, one directory sector."""
    sec = 512
    header = bytearray(512)
    header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    struct.pack_into("<HHHH", header, 24, 0x3E, 3, 0xFFFE, 9)
    struct.pack_into("<H", header, 32, 6)
    struct.pack_into("<I", header, 44, 1)      # FAT sectors
    struct.pack_into("<I", header, 48, 1)      # first directory sector
    struct.pack_into("<I", header, 56, 4096)
    struct.pack_into("<I", header, 60, 0xFFFFFFFE)
    struct.pack_into("<I", header, 68, 0xFFFFFFFE)
    struct.pack_into("<I", header, 76, 0)      # FAT in sector 0
    for i in range(1, 109):
        struct.pack_into("<I", header, 76 + 4 * i, 0xFFFFFFFF)
    fat = bytearray(b"\xff" * sec)
    struct.pack_into("<III", fat, 0, 0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFE)
    def entry(name, kind, child=0xFFFFFFFF):
        e = bytearray(128)
        n = name.encode("utf-16-le") + b"\x00\x00"
        e[0:len(n)] = n
        struct.pack_into("<HBB", e, 64, len(n), kind, 1)
        struct.pack_into("<III", e, 68, 0xFFFFFFFF, 0xFFFFFFFF, child)
        struct.pack_into("<I", e, 116, 0xFFFFFFFE)
        return e
    directory = entry("Root Entry", 5, 1) + entry(stream, 2) + bytes(256)
    data = bytes(header) + bytes(fat) + bytes(directory) + bytes(sec)
    return data


def documents():
    for tid, stream, name in [(101, "Workbook", "book.xls"), (104, "Envelope", "doc.pub"), (105, "PowerPoint Document", "deck.ppt"),
                              (106, "Props", "plan.mpp"), (107, "VisioDocument", "drawing.vsd"), (109, "WordDocument", "doc.doc"),
                              (500, "Symbol 1", "movie.fla"), (501, "Scene", "scene.max"), (520, "DocumentViewStyles", "design.ole"),
                              (521, "BodyText", "doc.hwp"), (100, "Contents", "other.ole")]:
        write(name, compound_document(stream))
        add(tid, name, "compound")
    gs = shutil.which("gs")
    if gs:
        page = "/Helvetica findfont 12 scalefont setfont 72 72 moveto (sample) show showpage"
        run(gs, "-q", "-dSAFER", "-sDEVICE=pdfwrite", "-o", path("doc.pdf"), "-c", page)
        run(gs, "-q", "-dSAFER", "-sDEVICE=ps2write", "-o", path("doc.ps"), "-c", page)
    add(110, "doc.pdf", "tool")
    add(118, "doc.ps", "tool")
    eps = b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nshowpage\n"
    write("doc.eps", pad(b"\xc5\xd0\xd3\xc6" + struct.pack("<IIIIIIH", 30, len(eps), 0, 0, 0, 0, 0xFFFF) + eps))
    add(119, "doc.eps", "crafted")
    write("doc.rtf", b"{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Courier;}}\\f0 Hello\\par}")
    add(111, "doc.rtf", "tool")
    write("doc.wpd", pad(b"\xffWPC" + struct.pack("<I", 0x200) + b"\x01\x0a\x02\x01\x00\x00\x00\x00"))
    add(120, "doc.wpd", "crafted")
    write("help.chm", pad(b"ITSF" + struct.pack("<IIII", 3, 0x60, 1, 0)))
    add(121, "help.chm", "crafted")
    write("help.hlp", pad(b"\x3f\x5f\x03\x00" + struct.pack("<iii", 16, -1, 4096)))
    add(122, "help.hlp", "crafted")
    write("doc.dvi", pad(b"\xf7\x02" + struct.pack(">iii", 25400000, 473628672, 1000) + b"\x1b TeX output 2026.12.08:0000"))
    add(123, "doc.dvi", "crafted")
    palm = bytearray(78)
    palm[0:5] = b"Book\x00"
    palm[60:68] = b"BOOKMOBI"
    write("book.mobi", pad(bytes(palm)))
    add(124, "book.mobi", "crafted")
    write("doc.xml", b'<?xml version="1.0" encoding="UTF-8"?>\n<root><item>1</item></root>\n')
    add(125, "doc.xml", "tool")
    write("page.html", b"<!DOCTYPE html>\n<html><head><title>t</title></head><body>x</body></html>\n")
    add(126, "page.html", "tool")
    write("drawing.dwg", pad(b"AC1032\x00\x00\x00\x00\x00\x03"))
    add(127, "drawing.dwg", "crafted")
    write("scene.blend", pad(b"BLENDER-v293REND"))
    add(128, "scene.blend", "crafted")
    write("model.fbx", pad(b"Kaydara FBX Binary  \x00\x1a\x00" + struct.pack("<I", 7400)))
    add(129, "model.fbx", "crafted")
    write("model.glb", pad(b"glTF" + struct.pack("<II", 2, 4096) + struct.pack("<I", 12) + b"JSON{\"a\":1} "))
    add(130, "model.glb", "crafted")
    write("page.php", b"<?php\necho 'hello';\n")
    add(131, "page.php", "tool")


def databases():
    for tid, name, engine in [(140, "db.mdb", b"Standard Jet DB\x00"), (141, "db.accdb", b"Standard ACE DB\x00")]:
        write(name, pad(b"\x00\x01\x00\x00" + engine + struct.pack("<I", 1)))
        add(tid, name, "crafted")
    con = sqlite3.connect(path("db.sqlite"))
    con.execute("create table t(a, b)")
    con.execute("insert into t values (1, 'x')")
    con.commit()
    con.close()
    add(142, "db.sqlite", "tool")
    write("pw.kdbx", pad(bytes.fromhex("03D9A29A67FB4BB5") + struct.pack("<I", 0x00040000)))
    add(143, "pw.kdbx", "crafted")
    write("pw.kdb", pad(bytes.fromhex("03D9A29A65FB4BB5") + struct.pack("<I", 3)))
    add(144, "pw.kdb", "crafted")
    write("data.h5", pad(b"\x89HDF\r\n\x1a\n\x00\x00\x00\x00\x00\x08\x08\x00"))
    add(145, "data.h5", "crafted")
    meta = bytearray(512)
    struct.pack_into("<QII", meta, 0, 0, 0, 0)
    struct.pack_into("<II", meta, 12, 0x053162, 9)
    struct.pack_into("<I", meta, 20, 4096)
    write("data.bdb", pad(bytes(meta)))
    add(146, "data.bdb", "crafted")
    write("dump.rdb", pad(b"REDIS0009\xfa\x09redis-ver\x056.0.0"))
    add(147, "dump.rdb", "crafted")
    if shutil.which("keytool"):
        run("keytool", "-genkeypair", "-keystore", path("store.jks"), "-storetype", "JKS", "-storepass", "secret1",
            "-keypass", "secret1", "-alias", "k", "-dname", "CN=test", "-keyalg", "RSA", "-keysize", "1024")
    add(148, "store.jks", "tool")
    with open(path("data.plist"), "wb") as f:
        plistlib.dump({"a": 1, "b": [1, 2, 3]}, f, fmt=plistlib.FMT_BINARY)
    add(149, "data.plist", "tool")


# ---------------------------------------------------------------- archives
def archives():
    payload = (b"The quick brown fox jumps over the lazy dog.\n" * 200)
    write("rar4.rar", pad(b"Rar!\x1a\x07\x00" + bytes.fromhex("CF90730000")))
    add(151, "rar4.rar", "crafted")
    write("rar5.rar", pad(b"Rar!\x1a\x07\x01\x00" + bytes.fromhex("33920BE50A01050600050101")))
    add(152, "rar5.rar", "crafted")
    write("archive.7z", pad(b"7z\xbc\xaf\x27\x1c\x00\x04" + bytes(24)))
    add(153, "archive.7z", "crafted")
    with gzip.open(path("file.gz"), "wb") as f:
        f.write(payload)
    add(154, "file.gz", "tool")
    with gzip.GzipFile(filename="named.txt", fileobj=open(path("named.gz"), "wb"), mode="wb") as f:
        f.write(payload)
    add(154, "named.gz", "tool")
    write("file.bz2", bz2.compress(payload))
    add(155, "file.bz2", "tool")
    write("file.xz", lzma.compress(payload))
    add(156, "file.xz", "tool")
    write("file.lzma", lzma.compress(payload, format=lzma.FORMAT_ALONE))
    add(157, "file.lzma", "tool")
    write("payload.txt", payload)
    if shutil.which("zstd"):
        run("zstd", "-q", "-f", path("payload.txt"), "-o", path("file.zst"))
    add(158, "file.zst", "tool")
    if shutil.which("lz4"):
        run("lz4", "-q", "-f", path("payload.txt"), path("file.lz4"))
    add(159, "file.lz4", "tool")
    for fmt, name in [(tarfile.USTAR_FORMAT, "posix.tar"), (tarfile.GNU_FORMAT, "gnu.tar")]:
        with tarfile.open(path(name), "w", format=fmt) as t:
            t.add(path("payload.txt"), arcname="payload.txt")
        add(160, name, "tool")
    # New ASCII header: 13 fields of 8 hex digits, the last (check) zero.
    fields = [1, 0o100644, 0, 0, 1, 0, 0, 0, 0, 0, 0, 8, 0]
    write("archive.cpio", pad(b"070701" + b"".join(b"%08X" % f for f in fields) + b"payload\x00"))
    add(161, "archive.cpio", "crafted")
    cab = b"MSCF" + struct.pack("<IIIIIBBHHHHH", 0, 200, 0, 44, 0, 3, 1, 1, 1, 0, 0, 0)
    write("archive.cab", pad(cab))
    add(162, "archive.cab", "crafted")
    if shutil.which("ar") and shutil.which("gcc"):
        write("lib.c", b"int answer(void) { return 42; }\n")
        run("gcc", "-c", "-o", path("lib.o"), path("lib.c"))
        run("ar", "rcs", path("lib.a"), path("lib.o"))
        add(163, "lib.a", "tool")
        add(231, "lib.o", "tool")
        write("hello.c", b"int main(void) { return 0; }\n")
        run("gcc", "-o", path("hello"), path("hello.c"))
        add(231, "hello", "tool")
    if shutil.which("dpkg-deb"):
        root = path("debroot")
        os.makedirs(os.path.join(root, "DEBIAN"), exist_ok=True)
        os.makedirs(os.path.join(root, "usr/share/doc/qmsample"), exist_ok=True)
        open(os.path.join(root, "DEBIAN/control"), "w").write(
            "Package: qmsample\nVersion: 1.0\nArchitecture: all\nMaintainer: Test <t@example.com>\nDescription: sample\n")
        open(os.path.join(root, "usr/share/doc/qmsample/README"), "w").write("sample\n")
        run("dpkg-deb", "-Zgzip", "--build", root, path("package.deb"))
    add(164, "package.deb", "tool")
    write("package.rpm", pad(bytes.fromhex("EDABEEDB03000000000100") + b"qmsample-1.0-1" + bytes(52)))
    add(165, "package.rpm", "crafted")
    if shutil.which("jar") and shutil.which("javac"):
        src = path("Hello.java")
        open(src, "w").write("public class Hello { public static void main(String[] a) { System.out.println(1); } }\n")
        if run("javac", "-d", OUT, src):
            run("jar", "cf", path("hello.jar"), "-C", OUT, "Hello.class")
    add(234, "Hello.class", "tool")
    if not os.path.exists(path("hello.jar")):
        # What the jar tool writes first: the manifest folder.
        with zipfile.ZipFile(path("hello.jar"), "w") as z:
            z.writestr("META-INF/", "")
            z.writestr("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\n")
    add(166, "hello.jar", "tool")
    footer = bytearray(512)
    footer[0:8] = b"conectix"
    struct.pack_into(">IIQ", footer, 8, 2, 0x00010000, 512)
    write("disk.vhd", pad(bytes(footer)))
    add(167, "disk.vhd", "crafted")
    write("disk.vmdk", pad(b"KDMV" + struct.pack("<IIQQQ", 1, 3, 2048, 128, 1)))
    add(168, "disk.vmdk", "crafted")
    write("disk.qcow2", pad(b"QFI\xfb" + struct.pack(">IQIIQ", 3, 0, 0, 16, 1 << 20)))
    add(169, "disk.qcow2", "crafted")
    vdi = bytearray(512)
    vdi[0:40] = b"<<< Oracle VM VirtualBox Disk Image >>>\n"
    struct.pack_into("<II", vdi, 64, 0xBEDA107F, 0x00010001)
    write("disk.vdi", pad(bytes(vdi)))
    add(170, "disk.vdi", "crafted")
    lha = bytes([30, 0]) + b"-lh5-" + struct.pack("<IIIBB", 100, 200, 0, 0x20, 1) + bytes([11]) + b"payload.txt"
    write("archive.lzh", pad(lha))
    add(171, "archive.lzh", "crafted")
    sq = bytearray(96)
    sq[0:4] = b"hsqs"
    struct.pack_into("<IIIIHHHHHH", sq, 4, 1, 0, 131072, 0, 1, 17, 0, 0, 4, 0)
    write("image.squashfs", pad(bytes(sq)))
    add(172, "image.squashfs", "crafted")
    write("image.wim", pad(b"MSWIM\x00\x00\x00" + struct.pack("<III", 208, 0x10d00, 0)))
    add(173, "image.wim", "crafted")
    iso = bytearray(36 * 2048)
    iso[32768:32768 + 8] = b"\x01CD001\x01\x00"
    iso[32768 + 40:32768 + 48] = b"SAMPLE  "
    iso[34816:34816 + 7] = b"\xffCD001\x01"
    write("disc.iso", bytes(iso))
    add(504, "disc.iso", "crafted", 32768)


# ---------------------------------------------------------------- audio and video
def audio_video():
    with wave.open(path("tone.wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(8000)
        w.writeframes(bytes(16000))
    add(180, "tone.wav", "tool")
    write("song.mid", b"MThd\x00\x00\x00\x06\x00\x00\x00\x01\x00\x60MTrk\x00\x00\x00\x04\x00\xff\x2f\x00")
    add(187, "song.mid", "tool")
    write("speech.amr", pad(b"#!AMR\n" + b"\x3c" + bytes(31)))
    add(189, "speech.amr", "crafted")
    write("music.ape", pad(b"MAC " + struct.pack("<HHI", 3990, 0, 52)))
    add(190, "music.ape", "crafted")
    write("music.xm", pad(b"Extended Module: sample" + bytes(20 - 6) + b"\x1aFastTracker v2.00   " + struct.pack("<H", 0x104)))
    add(194, "music.xm", "crafted")
    s3m = bytearray(96)
    s3m[0:6] = b"sample"
    s3m[28] = 0x1A
    s3m[29] = 0x10
    s3m[44:48] = b"SCRM"
    write("music.s3m", pad(bytes(s3m)))
    add(195, "music.s3m", "crafted")
    it = bytearray(192)
    it[0:4] = b"IMPM"
    it[4:10] = b"sample"
    struct.pack_into("<HHHHHHHH", it, 0x20, 0, 0, 0, 0, 0x0214, 0x0214, 9, 0)
    write("music.it", pad(bytes(it)))
    add(196, "music.it", "crafted")
    if not FFMPEG:
        return
    audio = [
            (181, "tone.aiff", []), (182, "tone.mp3", []), (183, "plain.mp3", ["-id3v2_version", "0"]),
            (184, "tone.flac", []), (185, "tone.ogg", ["-c:a", "libvorbis"]), (186, "tone.opus", ["-c:a", "libopus"]),
            (188, "tone.au", []), (191, "tone.wv", []), (192, "tone.m4a", []), (193, "tone.voc", []),
            (197, "tone.caf", [])]
    video = [
            (200, "clip.avi", ["-c:v", "mpeg4"]), (201, "clip.mp4", ["-c:v", "mpeg4"]), (202, "clip.mov", ["-c:v", "mpeg4"]),
            (203, "clip.3gp", ["-c:v", "h263", "-s", "128x96"]), (204, "clip.3g2", ["-c:v", "h263", "-s", "128x96"]),
            (205, "clip.m4v", ["-c:v", "mpeg4", "-f", "mp4", "-brand", "M4V "]), (206, "clip.mkv", ["-c:v", "mpeg4"]),
            (207, "clip.webm", ["-c:v", "libvpx"]), (208, "clip.flv", ["-c:v", "flv"]), (209, "clip.mpg", ["-c:v", "mpeg2video", "-f", "vob"]),
            (210, "clip.m2v", ["-c:v", "mpeg2video", "-f", "mpeg2video"]), (211, "clip.ts", ["-c:v", "mpeg2video"]),
            (212, "clip.wmv", ["-c:v", "wmv2"]), (213, "clip.rm", ["-c:v", "rv10", "-s", "64x48"]),
            (214, "clip.ogv", ["-c:v", "libtheora"]), (215, "clip.mxf", ["-c:v", "mpeg2video", "-s", "720x576", "-r", "25"]),
            (216, "clip.y4m", ["-pix_fmt", "yuv420p"]), (217, "clip.ivf", ["-c:v", "libvpx"])]
    # One ffmpeg run writes all outputs of one source (ffmpeg starts
    # slowly); when that fails, each output is tried on its own.
    for source, outputs in ((TONE, audio), (CLIP, video)):
        every = []
        for tid, name, extra in outputs:
            every += extra + [path(name)]
        if not run(FFMPEG, *FFMPEG_ARGS, *source, *every):
            for tid, name, extra in outputs:
                run(FFMPEG, *FFMPEG_ARGS, *source, *extra, path(name))
        for tid, name, extra in outputs:
            add(tid, name, "tool")


def executables():
    pe = bytearray(512)
    pe[0:2] = b"MZ"
    struct.pack_into("<HHHHHHHHHHHHHH", pe, 2, 0x90, 3, 0, 4, 0, 0xFFFF, 0, 0xB8, 0, 0, 0, 0x40, 0, 0)
    struct.pack_into("<I", pe, 0x3C, 0x80)
    pe[0x80:0x84] = b"PE\x00\x00"
    struct.pack_into("<HH", pe, 0x84, 0x8664, 1)
    write("prog.exe", pad(bytes(pe)))
    add(230, "prog.exe", "crafted")
    elf32 = glob.glob("/usr/lib/i386-linux-gnu/*.so*") + glob.glob("/usr/lib32/*.so*")
    if elf32:
        shutil.copy(elf32[0], path("lib32.so"))
        add(232, "lib32.so", "system")
    else:
        write("prog32", pad(b"\x7fELF\x01\x01\x01\x00" + bytes(8) + struct.pack("<HHI", 2, 3, 1)))
        add(232, "prog32", "crafted")
    write("prog.macho", pad(bytes.fromhex("CFFAEDFE07000001") + struct.pack("<III", 3, 2, 0)))
    add(233, "prog.macho", "crafted")
    write("classes.dex", pad(b"dex\n035\x00" + bytes(32) + struct.pack("<II", 0x70, 0x12345678)))
    add(235, "classes.dex", "crafted")
    write("empty.wasm", b"\x00asm\x01\x00\x00\x00")
    add(236, "empty.wasm", "tool")
    import py_compile
    open(path("mod.py"), "w").write("x = 1\n")
    py_compile.compile(path("mod.py"), cfile=path("mod.pyc"), invalidation_mode=py_compile.PycInvalidationMode.TIMESTAMP)
    add(237, "mod.pyc", "tool")
    write("run.sh", b"#!/bin/sh\necho hello\n")
    add(238, "run.sh", "tool")
    write("crash.dmp", pad(b"MDMP\x93\xa7" + struct.pack("<HII", 0, 3, 32)))
    add(239, "crash.dmp", "crafted")
    write("boot.img", pad(b"ANDROID!" + struct.pack("<IIII", 4096, 0x8000, 0, 0)))
    add(240, "boot.img", "crafted")


def mail_and_misc():
    write("store.pst", pad(b"!BDN" + struct.pack("<I", 0) + b"SM" + struct.pack("<HHBB", 23, 19, 1, 1)))
    add(250, "store.pst", "crafted")
    from email.message import EmailMessage
    m = EmailMessage()
    m["From"] = "a@example.com"
    m["To"] = "b@example.com"
    m["Subject"] = "test"
    m.set_content("hello")
    write("message.eml", b"MIME-Version: 1.0\n" + bytes(m).replace(b"MIME-Version: 1.0\n", b""))
    add(251, "message.eml", "tool")
    import mailbox
    box = mailbox.mbox(path("mail.mbox"))
    box.add(m)
    box.flush()
    box.close()
    add(252, "mail.mbox", "tool")
    write("mail.dbx", pad(bytes.fromhex("CFAD12FEC5FD746F66E3D111")))
    add(253, "mail.dbx", "crafted")
    write("abook.mab", b'// <!-- <mdb:mork:z v="1.4"/> -->\n< <(a=c)> // (f=iso-8859-1)>\n')
    add(254, "abook.mab", "crafted")
    write("card.vcf", b"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Test\r\nEND:VCARD\r\n")
    add(255, "card.vcf", "tool")
    write("cal.ics", b"BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//qm//EN\r\nEND:VCALENDAR\r\n")
    add(256, "cal.ics", "tool")
    write("book.wab", pad(bytes.fromhex("9CCBCB8D1375D21191580000F8041E5B")))
    add(257, "book.wab", "crafted")
    write("winmail.dat", pad(bytes.fromhex("789F3E22") + struct.pack("<H", 1) + bytes.fromhex("0106900804000000") + struct.pack("<I", 0x10000)))
    add(258, "winmail.dat", "crafted")
    write("link.lnk", pad(bytes.fromhex("4C0000000114020000000000C000000000000046") + struct.pack("<I", 0x9B)))
    add(280, "link.lnk", "crafted")
    hive = bytearray(512)
    hive[0:4] = b"regf"
    struct.pack_into("<IIQIIII", hive, 4, 1, 1, 0, 1, 5, 0, 1)
    write("SYSTEM", pad(bytes(hive)))
    add(281, "SYSTEM", "crafted")
    write("log.evtx", pad(b"ElfFile\x00" + struct.pack("<QQQIHHH", 0, 1, 2, 128, 1, 3, 1)))
    add(282, "log.evtx", "crafted")
    if shutil.which("msgfmt"):
        open(path("de.po"), "w").write('msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\nmsgid "Hello"\nmsgstr "Hallo"\n')
        run("msgfmt", "-o", path("de.mo"), path("de.po"))
    add(283, "de.mo", "tool")
    write("file.torrent", b"d8:announce30:http://tracker.example.com/ann4:infod6:lengthi10e4:name1:ae12:piece lengthi16384e6:pieces0:ee")
    add(284, "file.torrent", "tool")
    write("key.asc", b"-----BEGIN PGP PUBLIC KEY BLOCK-----\n\nmQENBF0AAAAB\n-----END PGP PUBLIC KEY BLOCK-----\n")
    add(285, "key.asc", "crafted")
    certs = sorted(glob.glob("/etc/ssl/certs/*.pem"))
    if certs:
        shutil.copy(certs[0], path("cert.pem"))
    add(286, "cert.pem", "system")
    if shutil.which("ssh-keygen"):
        run("ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path("id_ed25519"))
    add(287, "id_ed25519", "tool")
    if shutil.which("git"):
        repo = path("repo")
        env = dict(os.environ, GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@e", GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@e")
        run("git", "init", "-q", repo, env=env)
        open(os.path.join(repo, "f.txt"), "w").write("x\n")
        run("git", "-C", repo, "add", "f.txt", env=env)
        run("git", "-C", repo, "commit", "-q", "-m", "m", env=env)
        run("git", "-C", repo, "gc", "-q", env=env)
        packs = glob.glob(os.path.join(repo, ".git/objects/pack/*.pack"))
        if packs:
            shutil.copy(packs[0], path("objects.pack"))
    add(288, "objects.pack", "tool")
    iccs = glob.glob("/usr/share/color/icc/**/*.ic[cm]", recursive=True) + glob.glob("/usr/share/ghostscript/*/iccprofiles/*.icc")
    if iccs:
        shutil.copy(sorted(iccs)[0], path("profile.icc"))
    add(289, "profile.icc", "system")


def fonts():
    def first(patterns):
        for p in patterns:
            found = sorted(glob.glob(p, recursive=True))
            if found:
                return found[0]
        return None
    for tid, name, patterns in [
            (260, "font.ttf", ["/usr/share/fonts/truetype/dejavu/*.ttf", "/usr/share/fonts/**/*.ttf"]),
            (261, "font.otf", ["/usr/share/fonts/opentype/**/*.otf", "/usr/share/fonts/**/*.otf"]),
            (265, "font.pfb", ["/usr/share/fonts/X11/Type1/*.pfb", "/usr/share/fonts/**/*.pfb"]),
            (266, "font.t1", ["/usr/share/fonts/type1/**/*.t1", "/usr/share/fonts/**/*.t1"]),
            (269, "font.afm", ["/usr/share/fonts/**/*.afm"])]:
        f = first(patterns)
        if f:
            shutil.copy(f, path(name))
        add(tid, name, "system")
    pcf = first(["/usr/share/fonts/X11/misc/*.pcf.gz"])
    if pcf:
        write("font.pcf", gzip.open(pcf).read())
        add(268, "font.pcf", "system")
    else:
        tables = b"".join(struct.pack("<IIII", 1 << i, 0, 64, 512 + 64 * i) for i in range(9))
        write("font.pcf", pad(b"\x01fcp" + struct.pack("<I", 9) + tables))
        add(268, "font.pcf", "crafted")
    ttf = path("font.ttf")
    if os.path.exists(ttf):
        data = open(ttf, "rb").read()
        write("fonts.ttc", b"ttcf\x00\x01\x00\x00" + struct.pack(">II", 1, 16) + data[:4096])
        add(262, "fonts.ttc", "crafted")
        write("font.woff", b"wOFF\x00\x01\x00\x00" + struct.pack(">IHH", len(data), 1, 0) + bytes(32))
        add(263, "font.woff", "crafted")
        write("font.woff2", b"wOF2\x00\x01\x00\x00" + struct.pack(">IHH", len(data), 1, 0) + bytes(32))
        add(264, "font.woff2", "crafted")
    write("font.bdf", b"STARTFONT 2.1\nFONT -misc-fixed-medium-r-normal--6-60-75-75-C-40-ISO10646-1\nSIZE 6 75 75\n")
    add(267, "font.bdf", "tool")


def camera_raw():
    write("photo.cr2", pad(b"II*\x00\x10\x00\x00\x00CR\x02\x00" + struct.pack("<I", 0)))
    add(70, "photo.cr2", "crafted")
    write("photo.crw", pad(b"II\x1a\x00\x00\x00HEAPCCDR" + struct.pack("<HH", 1, 2)))
    add(71, "photo.crw", "crafted")
    write("photo.cr3", pad(struct.pack(">I", 24) + b"ftypcrx " + struct.pack(">I", 1) + b"crx isom"))
    add(72, "photo.cr3", "crafted")
    write("photo.raf", pad(b"FUJIFILMCCD-RAW 0201FF383501"))
    add(73, "photo.raf", "crafted")
    write("photo.orf", pad(b"IIRO\x08\x00\x00\x00" + struct.pack("<H", 0)))
    add(74, "photo.orf", "crafted")
    write("photo.rw2", pad(b"IIU\x00\x18\x00\x00\x00" + bytes(16)))
    add(75, "photo.rw2", "crafted")
    write("photo.mrw", pad(b"\x00MRM\x00\x00\x01\x00\x00PRD"))
    add(76, "photo.mrw", "crafted")
    write("photo.x3f", pad(b"FOVb\x00\x00\x02\x00" + bytes(16)))
    add(77, "photo.x3f", "crafted")


def variants():
    """Common variants of widespread formats, each a sample of its own:
    other first segments of JPEG files, 64-bit TIFF, other WAVE layouts, Ogg
    FLAC, untagged low-rate MP3, F4V, HTML and SVG without a declaration,
    binary certificates and keys, older Python and Java bytecode."""
    jfif = path("jfif.jpg")
    if os.path.exists(jfif):
        data = open(jfif, "rb").read()
        app0 = 4 + struct.unpack(">H", data[4:6])[0]
        body = data[app0:]  # the segments after JFIF's APP0
        def jpeg(name, segment):
            write(name, b"\xff\xd8" + segment + body)
            add(32, name, "crafted")
        jpeg("comment.jpg", b"\xff\xfe\x00\x0cqm sample")
        jpeg("photoshop.jpg", b"\xff\xed\x00\x10Photoshop 3.0\x00")
        jpeg("xmp.jpg", b"\xff\xe1\x00\x1fhttp://ns.adobe.com/xap/1.0/\x00")
        # Straight to the tables: drop every APPn segment.
        rest, segments = body, b""
        while rest[:2] in (b"\xff\xdb", b"\xff\xe1", b"\xff\xe2", b"\xff\xfe"):
            n = 2 + struct.unpack(">H", rest[2:4])[0]
            if rest[1] == 0xDB:
                segments += rest[:n]
            rest = rest[n:]
        if rest[:2] in (b"\xff\xc0", b"\xff\xc2", b"\xff\xc4"):
            write("frame-first.jpg", b"\xff\xd8" + rest)
            add(32, "frame-first.jpg", "crafted")
    if CONVERT:
        run(CONVERT, "-size", "64x48", "gradient:red-blue", "TIFF64:" + path("big.tif"))
        add(35, "big.tif", "tool")
    if os.path.exists(path("tone.wav")):
        data = open(path("tone.wav"), "rb").read()
        junk = b"JUNK" + struct.pack("<I", 28) + bytes(28)
        body = junk + data[12:]
        write("junk.wav", b"RIFF" + struct.pack("<I", 4 + len(body)) + b"WAVE" + body)
        add(180, "junk.wav", "crafted")
    if FFMPEG:
        for tid, name, extra in [(180, "rf64.wav", ["-rf64", "always"]), (185, "flac.oga", ["-c:a", "flac"]),
                                 (183, "low.mp3", ["-id3v2_version", "0", "-ar", "8000"])]:
            run(FFMPEG, *FFMPEG_ARGS, *TONE, *extra, path(name))
            add(tid, name, "tool")
        run(FFMPEG, *FFMPEG_ARGS, *CLIP, "-c:v", "libx264", path("clip.f4v"))
        add(201, "clip.f4v", "tool")
    write("bare.html", b"<html>\n<head><title>sample</title></head><body></body></html>\n")
    add(126, "bare.html", "tool")
    write("drawing.svg", b'<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8"/>\n')
    add(67, "drawing.svg", "tool")
    write("old.sh", b"#! /bin/sh\necho hello\n")
    add(238, "old.sh", "tool")
    if shutil.which("openssl"):
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("der.key"), "-out",
            path("der.pem"), "-days", "1", "-subj", "/CN=sample")
        run("openssl", "x509", "-in", path("der.pem"), "-outform", "DER", "-out", path("cert.cer"))
        add(286, "cert.cer", "tool")
    if shutil.which("gpg"):
        import tempfile
        with tempfile.TemporaryDirectory() as home:
            env = dict(os.environ, GNUPGHOME=home)
            quiet = ["gpg", "--batch", "--quiet", "--passphrase", "", "--pinentry-mode", "loopback"]
            if run(*quiet, "--quick-gen-key", "sample <sample@example.com>", "rsa2048", env=env):
                run("gpg", "--batch", "--yes", "-o", path("public.gpg"), "--export", env=env)
                add(285, "public.gpg", "tool")
            open(path("plain.txt"), "w").write("hello\n")
            run("gpg", "--batch", "--yes", "--passphrase", "sample", "--pinentry-mode", "loopback", "-c", "-o",
                path("secret.gpg"), path("plain.txt"), env=env)
            add(285, "secret.gpg", "tool")
    # Bytecode of interpreters this machine may not have: their headers.
    for name, header in [("py27.pyc", b"\x03\xf3\r\n" + bytes(4) + b"c"), ("py36.pyc", b"\x33\x0d\r\n" + bytes(8) + b"\xe3"),
                         ("py37.pyc", b"\x42\x0d\r\n" + bytes(12) + b"\xe3")]:
        write(name, pad(header))
        add(237, name, "crafted")
    write("Old.class", pad(bytes.fromhex("CAFEBABE0003002D")))
    add(234, "Old.class", "crafted")


def main():
    for step in (images, crafted_images, zips, documents, databases, archives, audio_video, executables,
                 mail_and_misc, fonts, camera_raw, variants):
        try:
            step()
        except Exception as e:  # one broken tool must not end the others
            print("make-signature-samples: %s: %s" % (step.__name__, e), file=sys.stderr)
    with open(path("manifest.tsv"), "w") as f:
        for tid, name, offset, how in MANIFEST:
            f.write("%d\t%s\t%d\t%s\n" % (tid, name, offset, how))


main()
