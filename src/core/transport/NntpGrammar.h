#pragma once
// What an NNTP command argument may look like (RFC 3977 section 9 and RFC 2980 for XOVER/XHDR/XPAT),
// checked before a command goes out so that no outside value (a group name from a list, a range
// typed by the user, a Message-ID from a header) can add a field, a command or a malformed range.
// Pure functions.
#include <QByteArrayView>

namespace vostrel::nntp {

// newsgroup-name: 1*wildmat-exact (printable US-ASCII but "!*,?[\]", or UTF-8 beyond US-ASCII).
bool isGroupName(QByteArrayView name);
// range: article-number ["-" [article-number]], article-number = 1*16DIGIT.
bool isRange(QByteArrayView range);
// message-id: "<" 1*248(%x21-3D / %x3F-7E) ">" (RFC 3977 3.6).
bool isMessageId(QByteArrayView id);
// wildmat: printable characters and UTF-8, no blank (LIST NEWSGROUPS, NEWNEWS, distributions).
bool isWildmat(QByteArrayView pattern);
// A header name for XHDR/XPAT: printable US-ASCII without ":".
bool isHeaderName(QByteArrayView name);
// NEWGROUPS/NEWNEWS date and time: date2y / date4y, a blank, time ("yymmdd hhmmss", 6 or 8 digits
// of date, then 6 digits), optionally followed by " GMT".
bool isDateTime(QByteArrayView dateTime);

} // namespace vostrel::nntp
