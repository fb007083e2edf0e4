#!/usr/bin/env python3
"""Creates the demonstration groups on the local test news server and posts a handful of French
threads: accents in headers and bodies, quoting, a signature, replies, a cross-post, a picture
attachment and a yEnc binary in two parts.

Usage: demo_articles.py STATE_DIR HOST PORT
Articles carry fixed Message-IDs: a second run finds them there and posts nothing twice.
"""
import base64
import email.utils
import os
import socket
import struct
import subprocess
import sys
import zlib

DISCUSSIONS = "vostrel.demo.discussions"
IMAGES = "vostrel.demo.images"
DESCRIPTIONS = {
    DISCUSSIONS: "Démonstration : discussions en français",
    IMAGES: "Démonstration : images et fichiers joints",
}


def png(width, height, pixel):
    """A true-colour PNG whose pixels pixel(x, y) -> (r, g, b) gives."""
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def yenc_lines(data):
    lines, line = [], bytearray()
    for b in data:
        o = (b + 42) & 0xFF
        if o in (0, 10, 13, 61) or (not line and o in (9, 32, 46)):
            line += b"=" + bytes([(o + 64) & 0xFF])
        else:
            line.append(o)
        if len(line) >= 128:
            if line[-1] in (9, 32):
                line[-1:] = b"=" + bytes([(line[-1] + 64) & 0xFF])
            lines.append(bytes(line))
            line = bytearray()
    if line:
        lines.append(bytes(line))
    return lines


def encoded(text):
    """An RFC 2047 encoded word when text is not ASCII."""
    try:
        text.encode("ascii")
        return text
    except UnicodeEncodeError:
        return "=?UTF-8?B?" + base64.b64encode(text.encode()).decode() + "?="


def author(name, address):
    return encoded(name) + " <" + address + ">"


AMELIE = author("Amélie Durand", "amelie.durand@demo.invalid")
BENOIT = author("Benoît Lefèvre", "benoit@demo.invalid")
CHLOE = author("Chloé Garnier", "chloe.g@demo.invalid")


def text_article(mid, groups, sender, subject, body, refs=None, flowed=False):
    head = [
        "From: " + sender,
        "Newsgroups: " + groups,
        "Subject: " + encoded(subject),
        "Message-ID: " + mid,
        "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=UTF-8" + ("; format=flowed" if flowed else ""),
        "Content-Transfer-Encoding: 8bit",
        "User-Agent: Vostrel-demo",
    ]
    if refs:
        head.append("References: " + " ".join(refs))
    return "\r\n".join(head).encode() + b"\r\n\r\n" + body.replace("\n", "\r\n").encode()


def articles():
    d1, d2, d3 = "<demo.1@vostrel.demo>", "<demo.2@vostrel.demo>", "<demo.3@vostrel.demo>"
    out = []
    out.append((d1, text_article(d1, DISCUSSIONS, AMELIE, "Bienvenue sur le serveur de démonstration",
        "Bonjour à toutes et à tous,\n\nCe forum sert à essayer le lecteur : répondez, citez, "
        "essayez les règles.\nLes accents passent (é, è, à, ç, œ) et l'euro aussi : 12 €.\n\n"
        "Bonne lecture !\n-- \nAmélie — Lyon\n")))
    out.append((d2, text_article(d2, DISCUSSIONS, BENOIT, "Re: Bienvenue sur le serveur de démonstration",
        "Amélie Durand a écrit :\n> Ce forum sert à essayer le lecteur : répondez, citez, essayez les \n"
        "> règles.\n\nMerci ! Je commence par une question : comment suit-on une \nconversation "
        "entière ?\n\n-- \nBenoît\n", refs=[d1], flowed=True)))
    out.append((d3, text_article(d3, DISCUSSIONS, AMELIE, "Re: Bienvenue sur le serveur de démonstration",
        "Benoît Lefèvre a écrit :\n> Amélie Durand a écrit :\n>> Ce forum sert à essayer le lecteur.\n"
        ">\n> Comment suit-on une conversation entière ?\n\nAvec « Suivre la conversation » : les "
        "réponses sont alors signalées.\n-- \nAmélie — Lyon\n", refs=[d1, d2])))
    d4 = "<demo.4@vostrel.demo>"
    out.append((d4, text_article(d4, DISCUSSIONS, CHLOE, "Recette : la tarte aux pommes de grand-mère",
        "Pour six personnes :\n- une pâte brisée ;\n- cinq pommes reinettes ;\n- 60 g de sucre, "
        "30 g de beurre.\n\nFour à 200 °C pendant 35 minutes. Bon appétit !\n-- \nChloé\n")))
    d5 = "<demo.5@vostrel.demo>"
    out.append((d5, text_article(d5, DISCUSSIONS + "," + IMAGES, BENOIT, "Photos du marché de Noël",
        "Je mets les photos dans vostrel.demo.images (message envoyé dans les deux forums).\n")))

    # A picture attached to a text message.
    d6 = "<demo.6@vostrel.demo>"
    image = png(96, 64, lambda x, y: (40 + x * 2, 90 + y, 200 - x))
    boundary = "=_frontiere_demo_6"
    body = ("--" + boundary + "\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
            "Le sapin de la place, au crépuscule.\r\n\r\n--" + boundary
            + "\r\nContent-Type: image/png; name=\"sapin.png\"\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment; filename=\"sapin.png\"\r\n\r\n"
            + "\r\n".join(base64.encodebytes(image).decode().split("\n")).rstrip() + "\r\n--" + boundary + "--\r\n")
    head = "\r\n".join([
        "From: " + BENOIT, "Newsgroups: " + IMAGES, "Subject: " + encoded("Le sapin de la place (photo)"),
        "Message-ID: " + d6, "References: " + d5, "MIME-Version: 1.0",
        "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"", "User-Agent: Vostrel-demo"])
    out.append((d6, head.encode() + b"\r\n\r\n" + body.encode()))

    # A binary in two yEnc parts.
    data = png(160, 120, lambda x, y: ((x * 7 + y * 3) % 256, (x * y) % 256, (x ^ y) % 256))
    half = (len(data) + 1) // 2
    pieces = [data[:half], data[half:]]
    crc_all = zlib.crc32(data) & 0xFFFFFFFF
    start = 1
    for n, piece in enumerate(pieces, 1):
        mid = "<demo.7.%d@vostrel.demo>" % n
        end = start + len(piece) - 1
        lines = [b"=ybegin part=%d total=2 line=128 size=%d name=pistes.png" % (n, len(data)),
                 b"=ypart begin=%d end=%d" % (start, end)] + yenc_lines(piece)
        lines.append(b"=yend size=%d part=%d pcrc32=%08x" % (len(piece), n, zlib.crc32(piece) & 0xFFFFFFFF)
                     + (b" crc32=%08x" % crc_all if n == 2 else b""))
        head = "\r\n".join([
            "From: " + CHLOE, "Newsgroups: " + IMAGES,
            "Subject: Carte des pistes cyclables - \"pistes.png\" yEnc (%d/2)" % n,
            "Message-ID: " + mid, "User-Agent: Vostrel-demo"])
        out.append((mid, head.encode() + b"\r\n\r\n" + b"\r\n".join(lines) + b"\r\n"))
        start = end + 1
    return out


def make_groups(state_dir):
    env = dict(os.environ, INNCONF=os.path.join(state_dir, "inn/etc/inn.conf"))
    active = open(os.path.join(state_dir, "inn/db/active"), encoding="latin-1").read().split("\n")
    known = {line.split(" ")[0] for line in active if line}
    for group in (DISCUSSIONS, IMAGES):
        if group in known:
            continue
        subprocess.run(["/usr/lib/news/bin/ctlinnd", "-t", "10", "newgroup", group, "y", "vostrel"],
                       env=env, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(state_dir, "inn/db/newsgroups"), "a", encoding="utf-8") as f:
            f.write(group + "\t" + DESCRIPTIONS[group] + "\n")


def post_all(host, port):
    s = socket.create_connection((host, port), timeout=30)
    f = s.makefile("rb")

    def line():
        return f.readline().decode("latin-1").rstrip("\r\n")

    def cmd(c):
        s.sendall(c.encode() + b"\r\n")
        return line()

    if not line().startswith("20"):
        sys.exit("the news server refused the connection")
    cmd("MODE READER")
    posted = 0
    for mid, raw in articles():
        if cmd("STAT " + mid).startswith("223"):
            continue  # there from an earlier run
        if not cmd("POST").startswith("340"):
            sys.exit("POST refused")
        date = "Date: " + email.utils.formatdate(usegmt=True) + "\r\n"
        lines = (date.encode() + raw).split(b"\r\n")
        stuffed = b"\r\n".join(b"." + l if l.startswith(b".") else l for l in lines)
        s.sendall(stuffed + (b"" if stuffed.endswith(b"\r\n") else b"\r\n") + b".\r\n")
        reply = line()
        if not reply.startswith("240"):
            sys.exit("article %s refused: %s" % (mid, reply))
        posted += 1
    cmd("QUIT")
    print("demo articles: %d posted, %d already there" % (posted, len(articles()) - posted))


def main():
    state_dir, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    make_groups(state_dir)
    post_all(host, port)


if __name__ == "__main__":
    main()
