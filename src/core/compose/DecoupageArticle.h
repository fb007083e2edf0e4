#pragma once
// Splitting an oversized forum article into "message/partial" pieces (RFC 2046 section 5.2.2)
// when it is queued: the first piece's body starts with the whole article's header block, each
// piece carries the common header lines, its own Subject "(k/T)", Content-Type and Message-ID.
// Cuts fall after a line end, so joining the bodies in order gives the article back byte for
// byte. Every piece holds at least one line: a line longer than the piece size makes a bigger
// piece, never an empty one. Owner: the send queue, vostrel-tool. Thread: any.
#include <QByteArray>
#include <QDateTime>
#include <QList>

namespace vostrel {

struct TDecoupage {
    QDateTime maintenant;        // local time of the partial id
    qint64 msDepuisDemarrage = 0;
};

// Limit in bytes (the forum's TailleMaxi x 1024). One element, the article itself, when the
// limit is <= 0 or the article is smaller.
QList<QByteArray> DecouperArticle(const QByteArray &article, qint64 limite, const TDecoupage &quand);

} // namespace vostrel
