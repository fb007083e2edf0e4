// Subjects encoded by vostrel-tool encode-header are posted to the real news server, read back
// (whole article and the server's own header index) and decoded by vostrel-tool decode-header.
#include "NntpPoster.h"
#include "TestServers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace vostrel::test {
namespace {

using EncodedSubjectsTest = E2eTest;

TEST_F(EncodedSubjectsTest, PostedThroughInnAndDecodedBack)
{
    // Three subjects, each long enough to be folded. The last has characters outside the BMP, and
    // of the charsets listed below only utf-8 can carry those.
    const QString subjects[] = {
        QStringLiteral("Re: À propos du café de l'été : où êtes-vous allés, et qu'avez-vous goûté là-bas ?"),
        QStringLiteral("Привет всем! Это длинная тема сообщения на русском языке, она будет сложена"),
        QStringLiteral("Emoji 😀🎉🚀 outside the BMP, in a subject long enough to fold: 👍🏽 🇫🇷 ✅"),
    };
    // Charsets passed to encode-header after the subject, in this order.
    const QStringList order{QStringLiteral("iso-8859-1"), QStringLiteral("koi8-r"), QStringLiteral("utf-8")};
    TempRoot root;
    const QStringList tool{QStringLiteral("--root"), root.path()};
    NntpPoster poster(servers);
    ASSERT_TRUE(poster.ready());
    LineClient &c = poster.client();
    const QString group = servers.groups.value(0);

    for (const QString &subject : subjects) {
        SCOPED_TRACE(subject.toStdString());
        const ToolResult enc = runTool(tool + QStringList{QStringLiteral("encode-header"), QStringLiteral("--with-name"), subject} + order);
        ASSERT_EQ(enc.exitCode, 0) << enc.err.toStdString();
        const QByteArray header = enc.out.trimmed();
        // "Re: " may stay as plain text before the first encoded word.
        ASSERT_TRUE(header.startsWith("Subject: =?") || header.startsWith("Subject: Re: =?")) << header.toStdString();
        for (char ch : header)
            ASSERT_LT(uchar(ch), 128) << "an encoded header is 7-bit";

        // mid(9) drops the nine bytes of "Subject: ", so only the value is posted.
        const QByteArray mid = poster.post(group, "Vostrel <charsets@vostrel.test>", header.mid(9), "body", {}, "charsets");
        ASSERT_FALSE(mid.isEmpty());

        // The Subject as stored in the article, unfolded.
        ASSERT_TRUE(c.command("ARTICLE " + mid).startsWith("220"));
        QByteArray stored;
        bool inSubject = false;
        // A blank line ends the headers. A line starting with a blank or tab continues the Subject
        // and is joined back with CRLF, so the value stays folded as stored. Any other line stops
        // the collection.
        for (const QByteArray &l : c.block()) {
            if (l.isEmpty())
                inSubject = false;
            if (inSubject && (l.startsWith(' ') || l.startsWith('\t')))
                stored += "\r\n" + l;
            else
                inSubject = false;
            if (l.startsWith("Subject: ")) {
                stored = l.mid(9);
                inSubject = true;
            }
        }
        // And as the server's header index gives it (folding turned into blanks).
        ASSERT_TRUE(c.command("HDR Subject " + mid).startsWith("225"));
        const QList<QByteArray> hdr = c.block();
        ASSERT_EQ(hdr.size(), 1);
        // HDR lines have the form "<number> <value>", so the value starts after the first space.
        const QByteArray indexed = hdr[0].mid(hdr[0].indexOf(' ') + 1);

        for (const QByteArray &value : {stored, indexed}) {
            const ToolResult dec = runTool(tool + QStringList{QStringLiteral("decode-header"), QStringLiteral("-")}, value);
            ASSERT_EQ(dec.exitCode, 0);
            // chopped(1) drops the newline the tool prints after the decoded subject.
            EXPECT_EQ(QString::fromUtf8(dec.out).chopped(1).toStdString(), subject.toStdString()) << value.toStdString();
        }
    }
    c.command("QUIT");
}

} // namespace
} // namespace vostrel::test
