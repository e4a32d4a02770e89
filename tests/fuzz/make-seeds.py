#!/usr/bin/env python3
"""Writes the seed corpora of the fuzzing harnesses: small valid inputs of
every reader, in the byte formats the program writes. Needs ImageMagick."""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def out(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def u32(v):
    return struct.pack(">I", v)


def qstring(s):
    data = s.encode("utf-16-be")
    return u32(len(data)) + data


def qbytearray(b):
    return u32(len(b)) + b


def qdatetime(julian_day, msecs):
    # Stream version Qt 6.0: the date as a 64-bit Julian day, the time as
    # milliseconds, the time spec (0, local time).
    return struct.pack(">qIb", julian_day, msecs, 0)


def jpeg(args):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "seed.jpg")
        subprocess.run(["convert"] + args + [path], check=True)
        with open(path, "rb") as f:
            return f.read()


gradient = ["-size", "40x30", "gradient:red-blue"]
jpegs = {
    "colour.jpg": jpeg(gradient + ["-quality", "50"]),
    "grey.jpg": jpeg(gradient + ["-colorspace", "Gray", "-quality", "50"]),
    "progressive.jpg": jpeg(gradient + ["-interlace", "JPEG", "-quality", "50"]),
    "cmyk.jpg": jpeg(gradient + ["-colorspace", "CMYK", "-quality", "50"]),
    "subsampled-422.jpg": jpeg(["-seed", "7", "-size", "64x16", "plasma:", "-sampling-factor", "2x1", "-quality", "40"]),
    "restart-markers.jpg": jpeg(gradient + ["-define", "jpeg:restart-interval=1", "-quality", "50"]),
    "portrait.jpg": jpeg(["-size", "9x70", "gradient:white-green", "-quality", "50"]),
}


def crafted_jpeg(width, height, progressive, data_bytes=None):
    """A valid three-component 4:2:0 JPEG of any declared size: Huffman tables
    with one one-bit code each make every block a zero bit. A progressive file
    holds only its DC scan, yet makes libjpeg keep the whole image's coefficients."""
    def segment(marker, body):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body
    frame = struct.pack(">BHHB", 8, height, width, 3) + b"\x01\x22\x00\x02\x11\x00\x03\x11\x00"
    table = lambda cls: bytes([cls, 1]) + bytes(15) + b"\x00"
    scan = b"\x03\x01\x00\x02\x00\x03\x00" + bytes([0, 0 if progressive else 63, 0])
    mcus = ((width + 15) // 16) * ((height + 15) // 16)
    complete = (mcus * 6 * (1 if progressive else 2) + 7) // 8
    data = bytes(complete if data_bytes is None else min(data_bytes, complete))
    return (b"\xff\xd8" + segment(0xDB, bytes(1) + bytes([1]) * 64) + segment(0xC2 if progressive else 0xC0, frame)
            + segment(0xC4, table(0x00)) + segment(0xC4, table(0x10)) + segment(0xDA, scan) + data + b"\xff\xd9")


# 1.7 KB whose header asks for 65000 x 65000: 12.6 GB of coefficients.
jpegs["declares-65000x65000-progressive.jpg"] = crafted_jpeg(65000, 65000, True, 1600)

for name, data in jpegs.items():
    out("jpeg", name, data)


def record(version, jpeg_bytes, flags, nfeatures, urls=None):
    data = u32(version)
    if jpeg_bytes is None:
        data += u32(1)
    else:
        data += u32(0) + qbytearray(jpeg_bytes)
    data += u32(flags)
    data += b"".join(struct.pack(">d", 0.25 * i) for i in range(nfeatures))
    for url in urls or []:
        data += qstring(url)
    return data


INTERNET = 0x400  # thumbnail::InternetImage
records = {
    "v3-with-picture": record(3, jpegs["colour.jpg"], 0x20, 24),
    "v3-grey-picture": record(3, jpegs["grey.jpg"], 0x800, 24),
    "v3-no-picture": record(3, None, 0x0, 24),
    "v2-internet": record(2, None, INTERNET, 16, ["http://a/1", "http://a/2", "http://a/3", "http://a/4"]),
    "v1-old-descriptor": record(1, None, 0x0, 16),
}
for name, data in records.items():
    out("record", name, data)

# Thumbnail database file: magic, format version, count, then key and record.
db = u32(1234567) + u32(1) + u32(2)
db += qstring("/photos/a.jpg12345678901234") + records["v3-no-picture"]
db += qstring("/photos/b.jpg12345678904321") + records["v3-with-picture"]
out("database", "two-records", db)
out("database", "two-records-version-2", db[:4] + u32(2) + db[8:])
out("database", "empty", u32(1234567) + u32(1) + u32(0))
out("database", "other-magic", u32(7654321) + u32(1) + u32(0))

# Sort cache file: a hash of path to x, y and a flag byte.
positions = u32(3)
for i, path in enumerate(["/photos/a.jpg", "/photos/b.jpg", "/photos/sub/c.jpg"]):
    positions += qstring(path) + u32(i) + u32(2 * i) + b"\x00"
out("sortcache", "three-images", positions)
out("sortcache", "empty", u32(0))

# Cache index: a hash of key to file number and last write, then the numbers.
index = u32(2)
index += qstring("/photos") + u32(0x1234) + qdatetime(2461000, 3600000)
index += qstring("/photos/sub") + u32(0xff) + qdatetime(2461001, 0)
index += u32(2) + u32(0xff) + u32(0x1234)
out("index", "two-entries", index)
out("index", "empty", u32(0) + u32(0))

# Answers of the photo search services, as the local test server writes them.
XML = b'<?xml version="1.0" encoding="utf-8" ?>\n'
flickr_photos = b"".join(
    b'\t<photo id="%d" owner="owner%d@N01" secret="s%d" server="77" farm="1" title="photo &amp; %d"'
    b' ispublic="1" isfriend="0" isfamily="0" />\n' % (1000 + i, i, i, i)
    for i in range(3))
out("flickr", "two-pages", XML + b'<rsp stat="ok">\n<photos page="1" pages="2" perpage="3" total="5">\n'
    + flickr_photos + b"</photos>\n</rsp>\n")
out("flickr", "none-found", XML + b'<rsp stat="ok">\n<photos page="1" pages="0" perpage="100" total="0">\n'
    b"</photos>\n</rsp>\n")
out("flickr", "service-failed", XML + b'<rsp stat="fail">\n\t<err code="100" msg="Invalid API Key" />\n</rsp>\n')
out("flickr", "html-page", b"<!DOCTYPE html><html><body><p>Bad gateway</p></body></html>\n")

yahoo_results = b"".join(
    b"<Result><Title>p%d.jpg</Title><Summary>photo %d</Summary><Url>http://photos.example/full/%d.jpg</Url>"
    b"<ClickUrl>http://photos.example/%d</ClickUrl><RefererUrl>http://photos.example/page/%d</RefererUrl>"
    b"<FileSize>1000</FileSize><FileFormat>jpeg</FileFormat><Height>%d</Height><Width>%d</Width>"
    b"<Thumbnail><Url>http://127.0.0.1:1/pictures/y/%d.jpg</Url><Height>120</Height><Width>160</Width>"
    b"</Thumbnail></Result>\n" % (i, i, i, i, i, 300 + 200 * i, 500 - 100 * i, i)
    for i in range(3))
YAHOO = XML.replace(b"utf-8", b"UTF-8")
# The first byte of a Yahoo input picks the filters (size, orientation).
for name, filters in (("three-results", 0), ("three-results-large-landscape", 3 + 4 * 2)):
    out("yahoo", name, bytes([filters]) + YAHOO + b'<ResultSet xmlns="urn:yahoo:srchmi" totalResultsAvailable="120"'
        b' totalResultsReturned="3" firstResultPosition="1">\n' + yahoo_results + b"</ResultSet>\n")
out("yahoo", "service-error", b"\x00" + YAHOO + b'<Error xmlns="urn:yahoo:api">\n<Message>Invalid value: appid'
    b"</Message>\n</Error>\n")
out("yahoo", "javascript-address", b"\x00" + YAHOO + b'<ResultSet totalResultsAvailable="1" totalResultsReturned="1"'
    b' firstResultPosition="1"><Result><ClickUrl>javascript:alert(1)</ClickUrl><Thumbnail><Url>file:///etc/passwd'
    b"</Url></Thumbnail><Height>10</Height><Width>10</Width></Result></ResultSet>\n")


# HEIC/HEIF, AVIF and JPEG XL files made by the formats' own encoders
# (libheif-examples, libavif-bin, libjxl-tools): tiny pictures, odd sizes,
# alpha, grey and deep colour, so that mutations reach every decoding path.
def encoded(tool_args, source_args, suffix, source_suffix=".png"):
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "seed" + source_suffix)
        target = os.path.join(tmp, "seed" + suffix)
        subprocess.run(["convert"] + source_args + [source], check=True)
        subprocess.run([a.format(src=source, dst=target) for a in tool_args], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(target, "rb") as f:
            return f.read()


tiny = ["-size", "24x16", "gradient:red-blue"]
odd = ["-seed", "3", "-size", "13x7", "plasma:"]
clear = ["-size", "16x16", "gradient:green-none"]
grey = ["-size", "16x12", "gradient:white-black", "-colorspace", "Gray"]
deep = ["-size", "16x16", "gradient:yellow-purple", "-depth", "16"]
heif_enc = ["heif-enc", "-q", "30", "-o", "{dst}", "{src}"]
avif_enc = ["avifenc", "-s", "10", "--min", "40", "--max", "50", "{src}", "{dst}"]
out("heif", "gradient.heic", encoded(heif_enc, tiny, ".heic"))
out("heif", "odd-size.heic", encoded(heif_enc, odd, ".heic"))
out("heif", "alpha.heic", encoded(heif_enc, clear, ".heic"))
out("heif", "lossless.heic", encoded(["heif-enc", "-L", "-p", "chroma=444", "-o", "{dst}", "{src}"], tiny, ".heic"))
out("heif", "gradient.avif", encoded(avif_enc, tiny, ".avif"))
out("heif", "alpha.avif", encoded(avif_enc, clear, ".avif"))
out("heif", "grey.avif", encoded(avif_enc + ["-y", "400"], grey, ".avif"))
out("heif", "deep.avif", encoded(avif_enc + ["-d", "10"], deep, ".avif"))
out("heif", "odd-size.avif", encoded(avif_enc, odd, ".avif"))
cjxl = ["cjxl", "{src}", "{dst}", "-e", "1", "--quiet"]
out("jxl", "lossy.jxl", encoded(cjxl + ["-d", "2"], tiny, ".jxl"))
out("jxl", "lossless.jxl", encoded(cjxl + ["-d", "0"], odd, ".jxl"))
out("jxl", "alpha.jxl", encoded(cjxl + ["-d", "2"], clear, ".jxl"))
out("jxl", "grey.jxl", encoded(cjxl + ["-d", "1"], grey, ".jxl"))
out("jxl", "deep.jxl", encoded(cjxl + ["-d", "1"], deep, ".jxl"))
out("jxl", "progressive.jxl", encoded(cjxl + ["-d", "2", "-p"], tiny, ".jxl"))
out("jxl", "recompressed-jpeg.jxl", encoded(cjxl + ["--lossless_jpeg=1"], tiny + ["-quality", "50"], ".jxl", ".jpg"))
