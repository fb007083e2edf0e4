/*
 * Parses news, nntp and snews URLs, or a bare group name or Message-ID, into a NewsUrl, and checks
 * every part. parseNewsUrl first refuses empty, overlong or control-bearing text and then settles
 * the scheme. It gives URLs with an authority to QUrl for the host and port, and splits the
 * remaining path into a forum, an article number or a Message-ID, depending on the scheme and the
 * path's shape. isValidMessageId and isValidGroupName are the last checks on the extracted parts.
 * Every refusal goes through refuse, whose message shows the refused text on one line.
 */
#include "shell/NewsUrl.h"

#include "shell/ResourceString.h"

#include <QRegularExpression>
#include <QUrl>

namespace vostrel {

namespace {

// Longer texts are not URLs a user or a message would hand over.
constexpr qsizetype kMaxUrlLength = 2048;
// "GROUP " + name + CR LF within the 512 octets of an NNTP command line (RFC 3977 section 3.1).
constexpr qsizetype kMaxGroupOctets = 497;
// RFC 5536 section 3.1.3.
constexpr qsizetype kMaxMessageIdOctets = 250;

bool hasControl(QStringView s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// Control characters made visible, so a refusal shows what was refused on one line.
QString shown(QString s)
{
    for (QChar &c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'?';
    return s;
}

NewsUrlParse refuse(const char *res, const QString &part)
{
    NewsUrlParse r;
    r.error = rsf(res, {shown(part)});
    return r;
}

const char *const kBadUrl = "[url01]Adresse de news non reconnue : \"%s\"";
const char *const kBadGroup = "[url02]Nom de forum refusé dans l'adresse : \"%s\"";
const char *const kBadId = "[url03]Identifiant de message refusé dans l'adresse (il doit contenir \"@\") : \"%s\"";
const char *const kControl = "[url05]Adresse de news refusée : elle contient des caractères de contrôle : \"%s\"";
const char *const kBadServer = "[url04]Serveur refusé dans l'adresse : \"%s\"";

// Adds only the missing bracket: "a@b" and "<a@b" both become "<a@b>".
QString withBrackets(const QString &id)
{
    QString s = id.trimmed();
    if (!s.startsWith(u'<'))
        s.prepend(u'<');
    if (!s.endsWith(u'>'))
        s.append(u'>');
    return s;
}

} // namespace

bool isValidGroupName(QStringView name)
{
    if (name.isEmpty() || name.toUtf8().size() > kMaxGroupOctets)
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        // Blanks, C0 and C1 controls and DEL are refused. Characters from 0xA0 up pass.
        if (u <= 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            return false;
        switch (u) {
        case u'!': case u'*': case u',': case u'?': case u'[': case u'\\': case u']':
            return false;
        default:
            break;
        }
    }
    return true;
}

bool isValidMessageId(QStringView id)
{
    // Five characters is the shortest form, "<a@b>". The size is counted in UTF-16 units; the loop
    // below rejects everything outside printable ASCII, so this equals the octet count.
    if (id.size() < 5 || id.size() > kMaxMessageIdOctets || !id.startsWith(u'<') || !id.endsWith(u'>'))
        return false;
    const QStringView core = id.mid(1, id.size() - 2);
    const qsizetype at = core.lastIndexOf(u'@');
    // The last "@" must leave both sides non-empty, so "<@b>" and "<a@>" fail.
    if (at <= 0 || at == core.size() - 1)
        return false;
    for (QChar c : core) {
        const char16_t u = c.unicode();
        if (u < 33 || u > 126 || u == u'<' || u == u'>')
            return false;
    }
    return true;
}

NewsUrlParse parseNewsUrl(const QString &input, bool messageMode)
{
    const QString text = input.trimmed();
    if (text.isEmpty() || text.size() > kMaxUrlLength)
        return refuse(kBadUrl, text.left(200));
    if (hasControl(text))
        return refuse(kControl, text);

    static const QRegularExpression schemeRe(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]*):"));
    const QRegularExpressionMatch m = schemeRe.match(text);
    QString scheme = m.hasMatch() ? m.captured(1).toLower() : QString();
    const bool known = scheme == u"news" || scheme == u"nntp" || scheme == u"snews";
    if (!known) {
        // "host:port/..." or "part:x@y" have no scheme of ours; only a real URL of another kind is refused.
        if (m.hasMatch() && text.mid(m.capturedLength()).startsWith(u"//"))
            return refuse(kBadUrl, text);
        scheme = QStringLiteral("news");
    }
    const QString rest = known ? text.mid(m.capturedLength()) : text;
    const bool withAuthority = rest.startsWith(u"//");

    NewsUrlParse r;
    NewsUrl &u = r.url;
    u.tls = scheme == u"snews";
    QString path;
    if (withAuthority) {
        const QUrl url(scheme + u':' + rest, QUrl::TolerantMode);
        if (!url.isValid())
            return refuse(kBadServer, rest.mid(2).section(u'/', 0, 0));
        // A user name or password in the URL is never taken.
        u.server = url.host(QUrl::FullyDecoded);
        if (u.server.isEmpty() && !rest.mid(2).startsWith(u'/'))
            return refuse(kBadServer, rest.mid(2).section(u'/', 0, 0));
        const int port = url.port(-1);
        // Port 0 is refused. A missing port is stored as 0, so portOrDefault later picks 119 or
        // 563.
        if (port == 0)
            return refuse(kBadServer, rest.mid(2).section(u'/', 0, 0));
        u.port = port > 0 ? port : 0;
        path = url.path(QUrl::FullyDecoded);
        if (path.startsWith(u'/'))
            path.remove(0, 1);
    } else {
        // Percent-decoding can produce control characters, which the check below then catches.
        path = QUrl::fromPercentEncoding(rest.toUtf8()).trimmed();
    }
    if (hasControl(path))
        return refuse(kControl, path);

    if (messageMode) {
        // An empty path becomes "<>", which isValidMessageId refuses, so the user sees the
        // Message-ID error rather than the generic one.
        u.messageId = path.isEmpty() ? QStringLiteral("<>") : path;
    } else if (scheme == u"nntp") {
        // RFC 5538 section 2.3: group, then optionally "/" and an article number.
        u.forum = path.section(u'/', 0, 0);
        // Everything after the first slash is taken, so "group/12/x" gives "12/x", which fails the
        // number parse and is refused.
        const QString number = path.section(u'/', 1);
        if (!number.isEmpty()) {
            bool ok = false;
            u.article = number.toLongLong(&ok);
            if (!ok || u.article <= 0)
                return refuse(kBadUrl, text);
        }
    } else if (path.contains(u'/')) {
        // Only the last part names the forum or the message.
        const QString last = path.section(u'/', -1);
        (last.contains(u'@') || last.startsWith(u'<') ? u.messageId : u.forum) = last;
    } else if (path.contains(u'@') || path.startsWith(u'<') || path.endsWith(u'>')) {
        u.messageId = path;
    } else {
        u.forum = path;
    }
    if (!u.messageId.isEmpty()) {
        u.messageId = withBrackets(u.messageId);
        if (!isValidMessageId(u.messageId))
            return refuse(kBadId, path);
    }
    if (!u.forum.isEmpty() && !isValidGroupName(u.forum))
        return refuse(kBadGroup, u.forum);
    if (u.forum.isEmpty() && u.messageId.isEmpty() && !u.hasServer())
        return refuse(kBadUrl, text);
    r.ok = true;
    return r;
}

} // namespace vostrel
