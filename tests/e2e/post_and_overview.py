#!/usr/bin/python3
# Posts a small conversation to the test news server and prints, for each article, a journal entry
# for `vostrel-tool write-journal` built from the server's own overview (OVER).
# usage: post_and_overview.py HOST PORT GROUP TAG
import sys, warnings
warnings.simplefilter('ignore', DeprecationWarning)
import nntplib

host, port, group, tag = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
arts = [
    ('Troll <troll.%s@example.invalid>' % tag, 'Provocation %s' % tag, '<t1.%s@vostrel.test>' % tag, ''),
    ('Alice <alice.%s@example.invalid>' % tag, 'Re: Provocation %s' % tag, '<a1.%s@vostrel.test>' % tag, '<t1.%s@vostrel.test>' % tag),
    ('Bob <bob.%s@example.invalid>' % tag, 'Question %s' % tag, '<b1.%s@vostrel.test>' % tag, ''),
]
s = nntplib.NNTP(host, port, readermode=True)
for frm, subj, mid, refs in arts:
    lines = ['From: ' + frm, 'Newsgroups: ' + group, 'Subject: ' + subj, 'Message-ID: ' + mid]
    if refs:
        lines.append('References: ' + refs)
    lines += ['', 'Corps de test.', '']
    s.post('\r\n'.join(lines).encode('utf-8'))
_, count, first, last, _ = s.group(group)
_, overviews = s.over((max(first, last - 200), last))
wanted = {a[2] for a in arts}
for num, ov in overviews:
    if ov['message-id'] not in wanted:
        continue
    print('N %d lu=0 date=46000.5 taille=%s lignes=%s id=%s refs=%s racine= sujet=%s de=%s' % (
        num, ov[':bytes'] or '0', ov[':lines'] or '0', ov['message-id'], ov['references'], ov['subject'], ov['from']))
s.quit()
