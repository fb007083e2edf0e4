#include "shell/NewsUrl.h"

#include <gtest/gtest.h>

using namespace vostrel;

TEST(NewsUrl, PartsOfTheAcceptedForms)
{
    struct Case {
        const char *text;
        bool messageMode;
        const char *server;
        int port;
        bool tls;
        const char *forum;
        const char *id;
        qint64 article;
    };
    const Case cases[] = {
        {"news:fr.comp.test", false, "", 0, false, "fr.comp.test", "", -1},
        {"NEWS: fr.comp.test ", false, "", 0, false, "fr.comp.test", "", -1},
        {"fr.comp.test", false, "", 0, false, "fr.comp.test", "", -1},
        {"news:abc.123@example.org", false, "", 0, false, "", "<abc.123@example.org>", -1},
        {"news:<abc.123@example.org>", false, "", 0, false, "", "<abc.123@example.org>", -1},
        {"news:abc%40example.org", false, "", 0, false, "", "<abc@example.org>", -1},
        {"news://News.Example.org", false, "news.example.org", 0, false, "", "", -1},
        {"news://news.example.org:1119/fr.test", false, "news.example.org", 1119, false, "fr.test", "", -1},
        {"news://news.example.org/x@y.z", false, "news.example.org", 0, false, "", "<x@y.z>", -1},
        {"news://news.example.org/a/fr.test", false, "news.example.org", 0, false, "fr.test", "", -1},
        {"nntp://news.example.org/fr.test/42", false, "news.example.org", 0, false, "fr.test", "", 42},
        {"nntp://news.example.org:8119/fr.test", false, "news.example.org", 8119, false, "fr.test", "", -1},
        {"snews://secure.example.org/fr.test", false, "secure.example.org", 0, true, "fr.test", "", -1},
        {"news://user:secret@news.example.org/fr.test", false, "news.example.org", 0, false, "fr.test", "", -1},
        {"abc@def", true, "", 0, false, "", "<abc@def>", -1},
        {"news:xy@host", true, "", 0, false, "", "<xy@host>", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const NewsUrlParse p = parseNewsUrl(QString::fromUtf8(c.text), c.messageMode);
        ASSERT_TRUE(p.ok) << p.error.toStdString();
        EXPECT_EQ(p.url.server, QString::fromUtf8(c.server));
        EXPECT_EQ(p.url.port, c.port);
        EXPECT_EQ(p.url.tls, c.tls);
        EXPECT_EQ(p.url.forum, QString::fromUtf8(c.forum));
        EXPECT_EQ(p.url.messageId, QString::fromUtf8(c.id));
        EXPECT_EQ(p.url.article, c.article);
    }
    EXPECT_EQ(parseNewsUrl(QStringLiteral("snews://h/g")).url.portOrDefault(), 563);
    EXPECT_EQ(parseNewsUrl(QStringLiteral("news://h/g")).url.portOrDefault(), 119);
    EXPECT_EQ(parseNewsUrl(QStringLiteral("news://h:8119/g")).url.portOrDefault(), 8119);
}

TEST(NewsUrl, HostileOrBrokenUrlsAreRefusedWithTheirReason)
{
    struct Case {
        QString text;
        const char *reason;  // a word of the message
    };
    const Case cases[] = {
        {QStringLiteral("news:fr.test\r\nQUIT"), "contrôle"},
        {QStringLiteral("news:fr.test%0D%0AQUIT"), "contrôle"},
        {QStringLiteral("news://h/fr.test%0d%0aPOST"), "contrôle"},
        {QStringLiteral("news:<abcdef>"), "@"},
        {QStringLiteral("news:<@host>"), "@"},
        {QStringLiteral("news:a b@c"), "message"},
        {QStringLiteral("news:fr.*"), "forum"},
        {QStringLiteral("news:fr,test"), "forum"},
        {QStringLiteral("news://h/") + QString(600, u'a'), "forum"},
        {QStringLiteral("nntp://h/fr.test/-3"), "reconnue"},
        {QStringLiteral("nntp://h/fr.test/x"), "reconnue"},
        {QStringLiteral("http://evil.example/x"), "reconnue"},
        {QStringLiteral("news:"), "reconnue"},
        {QStringLiteral("news://bad host/fr.test"), "Serveur"},
        {QStringLiteral("news://h:0/fr.test"), "Serveur"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const NewsUrlParse p = parseNewsUrl(c.text);
        EXPECT_FALSE(p.ok);
        EXPECT_TRUE(p.error.contains(QString::fromUtf8(c.reason))) << p.error.toStdString();
        EXPECT_FALSE(p.error.contains(u'\r') || p.error.contains(u'\n')) << "the refusal stays on one line";
    }
    EXPECT_FALSE(parseNewsUrl(QStringLiteral("abc"), true).ok) << "message mode without @";
}

TEST(NewsUrl, Validators)
{
    EXPECT_TRUE(isValidGroupName(u"fr.comp.lang.c++"));
    EXPECT_TRUE(isValidGroupName(u"de.talk.äöü"));
    for (QStringView bad : {u"", u"a b", u"a\tb", u"a!b", u"a*b", u"a,b", u"a?b", u"a[b", u"a\\b", u"a]b"})
        EXPECT_FALSE(isValidGroupName(bad)) << bad.toString().toStdString();
    EXPECT_TRUE(isValidMessageId(u"<a.b$c@d.e>"));
    EXPECT_TRUE(isValidMessageId(u"<\"q\"@[1.2.3.4]>"));
    for (QStringView bad : {u"a@b", u"<ab>", u"<@b>", u"<a@>", u"<a@b>>", u"<a<@b>", u"<a @b>", u"<é@b>"})
        EXPECT_FALSE(isValidMessageId(bad)) << bad.toString().toStdString();
    EXPECT_FALSE(isValidMessageId(QString(u'<' + QString(250, u'a') + u"@b>")));
}
