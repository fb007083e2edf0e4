#!/usr/bin/python3
# Prints the journal entry for `vostrel-tool write-journal` of one article of the test news server,
# found by its Message-ID in the group's overview (OVER).
# usage: overview_entry.py HOST PORT GROUP MESSAGE-ID
import sys, warnings
warnings.simplefilter('ignore', DeprecationWarning)
import nntplib

host, port, group, mid = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
s = nntplib.NNTP(host, port, readermode=True)
_, count, first, last, _ = s.group(group)
_, overviews = s.over((max(first, last - 500), last))
for num, ov in overviews:
    if ov['message-id'] == mid:
        print('N %d lu=0 date=46000.5 taille=%s lignes=%s id=%s refs=%s racine= sujet=%s de=%s' % (
            num, ov[':bytes'] or '0', ov[':lines'] or '0', ov['message-id'], ov['references'], ov['subject'], ov['from']))
        break
else:
    sys.exit('not in the overview: ' + mid)
s.quit()
