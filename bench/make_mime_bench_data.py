#!/usr/bin/python3
"""Seeded data for the MIME decoder benchmarks and their anchors (GMime, sabyenc, binascii).
Usage: /usr/bin/python3 bench/make_mime_bench_data.py OUT_DIR
Writes, each as a "records" file (decimal length, LF, bytes; repeated):
  corpus.rec   20,000 articles: mixed charsets, quoted-printable, base64, multiparts, attachments
  yenc.rec     50 MiB of data as yEnc posts of 750 KB parts, dot-stuffed as on the wire
and as plain files: b64.txt (base64, 76-column CR LF lines), qp.txt (quoted-printable text),
uu.txt (uuencoded lines), plus b64.bin / qp.bin / yenc.bin / uu.bin, the bytes those must decode to."""
import base64
import binascii
import os
import quopri
import random
import sys
import zlib
from email import policy
from email.header import Header
from email.mime.application import MIMEApplication
from email.mime.image import MIMEImage
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

import yenc

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(4242)
random.seed(4242)  # the email package draws its boundaries from the module's generator

WORDS = ("le la les un une des et à de du pour avec sans sur sous dans été très déjà être "
         "café crème élève français garçon noël œuvre façade naïve forêt hôtel "
         "news group article serveur message réponse sujet "
         "привет мир новости группа статья ответ").split()
CHARSETS = [("iso-8859-1", "latin"), ("utf-8", "any"), ("windows-1252", "latin"),
            ("iso-8859-15", "latin"), ("koi8-r", "cyr"), ("us-ascii", "ascii")]


def text(charset_kind, lines):
    words = [w for w in WORDS if (charset_kind == "any") or
             (charset_kind == "cyr" and (w.isascii() or "\u0400" <= w[0] <= "\u04ff")) or
             (charset_kind == "latin" and all(ord(c) < 256 for c in w) and w != "œuvre") or
             (charset_kind == "ascii" and w.isascii())]
    if charset_kind == "latin" and "œuvre" in words:
        words.remove("œuvre")
    body = []
    for _ in range(lines):
        line = " ".join(rng.choice(words) for _ in range(rng.randint(3, 14)))
        if rng.random() < 0.2:
            line = "> " + line
        body.append(line)
    return "\n".join(body) + "\n"


def rbytes(n):
    return rng.getrandbits(8 * n).to_bytes(n, "little") if n else b""


def subject(i):
    cs, kind = rng.choice(CHARSETS[:-1])
    s = "Re: " + text(kind, 1).strip()[:60] + " %d" % i
    return Header(s, cs).encode() if rng.random() < 0.6 else s.encode("ascii", "replace").decode()


def add_headers(m, i):
    m["From"] = rng.choice(["Jean Dupont <jean@example.fr>", "=?utf-8?q?Ren=C3=A9e?= <renee@example.org>",
                            "news@example.com (Lecteur)"])
    m["Newsgroups"] = "fr.test,fr.comp.divers"
    m["Subject"] = subject(i)
    m["Message-ID"] = "<%d.%d@bench.example>" % (i, rng.getrandbits(32))
    m["Date"] = "Sat, 12 Dec 2026 10:%02d:%02d +0100" % (i // 60 % 60, i % 60)
    m["References"] = " ".join("<%d@bench.example>" % rng.getrandbits(24) for _ in range(rng.randint(0, 6)))
    m["User-Agent"] = "bench/1.0"


def textpart(kind_hint=None):
    cs, kind = rng.choice(CHARSETS)
    t = MIMEText(text(kind, rng.randint(3, 60)), "plain", cs)
    return t


def article(i):
    r = rng.random()
    if r < 0.40:
        m = textpart()
    elif r < 0.65:
        m = MIMEMultipart("alternative")
        p = textpart()
        m.attach(p)
        cs, kind = rng.choice(CHARSETS[:2])
        html = "<html><body>" + "".join("<p>%s</p>" % l for l in text(kind, rng.randint(3, 40)).splitlines()) + "</body></html>\n"
        m.attach(MIMEText(html, "html", cs))
    else:
        m = MIMEMultipart("mixed")
        m.attach(textpart())
        for k in range(rng.randint(1, 2)):
            n = rng.randint(1000, 12000)
            if rng.random() < 0.5:
                a = MIMEImage(b"\x89PNG\r\n\x1a\n" + rbytes(n), "png")
                a.add_header("Content-Disposition", "attachment", filename="image%d.png" % k)
            else:
                a = MIMEApplication(rbytes(n), "octet-stream")
                a.add_header("Content-Disposition", "attachment", filename="fichier%d.bin" % k)
            m.attach(a)
    add_headers(m, i)
    return m.as_bytes(policy=policy.SMTP)


def write_records(path, items):
    with open(path, "wb") as f:
        for it in items:
            f.write(b"%d\n" % len(it))
            f.write(it)


write_records(os.path.join(out, "corpus.rec"), (article(i) for i in range(20000)))

# base64: 16 MiB of bytes in 76-column lines
data = rbytes(16 << 20)
with open(os.path.join(out, "b64.txt"), "wb") as f:
    f.write(base64.encodebytes(data).replace(b"\n", b"\r\n"))
with open(os.path.join(out, "b64.bin"), "wb") as f:
    f.write(data)

# quoted-printable: French Latin-1 text, about 16 MiB once encoded
chunks = []
size = 0
while size < (16 << 20):
    c = text("latin", 200).encode("iso-8859-1")
    chunks.append(c)
    size += len(c) * 1.15
plain = b"".join(chunks).replace(b"\n", b"\r\n")
with open(os.path.join(out, "qp.txt"), "wb") as f:
    f.write(quopri.encodestring(plain).replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
with open(os.path.join(out, "qp.bin"), "wb") as f:
    f.write(plain)

# uuencode: 16 MiB in classic 45-byte lines
data = rbytes(16 << 20)
with open(os.path.join(out, "uu.txt"), "wb") as f:
    for i in range(0, len(data), 45):
        f.write(binascii.b2a_uu(data[i:i + 45]).replace(b"\n", b"\r\n"))
with open(os.path.join(out, "uu.bin"), "wb") as f:
    f.write(data)

# yEnc: 50 MiB in 750,000-byte parts, 128-column lines, NNTP dot-stuffed
import io
data = rbytes(50 << 20)
PART = 750000
posts = []
for n, start in enumerate(range(0, len(data), PART), 1):
    chunk = data[start:start + PART]
    enc = io.BytesIO()
    yenc.encode(io.BytesIO(chunk), enc, len(chunk))
    lines = enc.getvalue().replace(b"\r\n", b"\n").rstrip(b"\n").split(b"\n")
    body = [b"=ybegin part=%d total=%d line=128 size=%d name=bench.bin" % (n, (len(data) + PART - 1) // PART, len(data)),
            b"=ypart begin=%d end=%d" % (start + 1, start + len(chunk))]
    body += [b"." + l if l.startswith(b".") else l for l in lines]
    body.append(b"=yend size=%d part=%d pcrc32=%08x" % (len(chunk), n, zlib.crc32(chunk) & 0xffffffff))
    posts.append(b"\r\n".join(body) + b"\r\n.\r\n")
write_records(os.path.join(out, "yenc.rec"), posts)
with open(os.path.join(out, "yenc.bin"), "wb") as f:
    f.write(data)
print("bench data in", out)
