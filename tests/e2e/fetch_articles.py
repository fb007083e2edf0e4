#!/usr/bin/python3
"""Posts a few awkward articles to a news server with nntplib, then fetches each back with
ARTICLE and writes its bytes (CR LF lines, dots unstuffed, as a reader stores them) to OUTDIR.

Usage: fetch_articles.py HOST PORT GROUP OUTDIR TAG
Prints one line per article: its article number, then the file name. Independent of the program
under test."""
import io
import os
import sys
import warnings

warnings.filterwarnings("ignore", category=DeprecationWarning)
import nntplib  # noqa: E402  (deprecated in 3.11, still the standard client here)


def main():
    host, port, group, outdir, tag = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
    bodies = [
        b"Plain body.\r\n",
        # Lines that begin with a dot, an empty line, trailing blanks and 8-bit bytes.
        b".leading dot\r\n..two dots\r\n.\r\n\r\ntrailing blanks   \r\n\xe9t\xe9 \xc3\xa9t\xc3\xa9 \xff\xfe\r\n",
        b"x" * 998 + b"\r\n" + b"line two\r\n" * 200,
    ]
    s = nntplib.NNTP(host, port, readermode=True, timeout=30)
    ids = []
    for i, body in enumerate(bodies):
        mid = "<store.%s.%d@vostrel.test>" % (tag, i)
        art = (b"From: Store Test <store@vostrel.test>\r\nNewsgroups: " + group.encode()
               + b"\r\nSubject: store e2e " + str(i).encode() + b"\r\nMessage-ID: " + mid.encode()
               + b"\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n\r\n" + body)
        s.post(io.BytesIO(art))
        ids.append(mid)
    for i, mid in enumerate(ids):
        _, info = s.article(mid)
        data = b"".join(line + b"\r\n" for line in info.lines)
        name = os.path.join(outdir, "article-%d.txt" % i)
        with open(name, "wb") as f:
            f.write(data)
        # The number in the group: from the overview of the last articles.
        # A young group may hold fewer than 50 articles: never ask below its first number.
        _, _, first, last, _ = s.group(group)
        _, over = s.over((max(int(first), int(last) - 50), None))
        number = next(n for n, fields in over if fields["message-id"] == mid)
        print(number, name)
    s.quit()


main()
