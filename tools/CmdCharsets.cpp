// decode-header / encode-header: RFC 2047 header values through the charset converter.
#include "ToolCommand.h"

#include "display/charset/EncodageDecodage.h"

#include <QFile>

namespace vostrel::tool {

namespace {

// "-" reads the raw bytes from standard input (one value; the final line break is dropped).
QByteArray argumentBytes(const QString &arg)
{
    // Any argument other than "-" is taken literally as UTF-8.
    if (arg != QStringLiteral("-"))
        return arg.toUtf8();
    QFile in;
    // If standard input cannot be opened, the value is empty.
    if (!in.open(stdin, QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.readAll();
    // Every trailing CR and LF is dropped, so "abc\r\n\n" becomes "abc". Inner line breaks stay.
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    return bytes;
}

int decodeHeader(Invocation &inv)
{
    // Exactly one value is required.
    if (inv.args.size() != 1)
        return inv.usageError(QStringLiteral("decode-header TEXT|-"));
    TEncodageDecodage conv;
    conv.Load(inv.ctx.folders.charsetFolder());
    inv.out << conv.DecodeHeader(argumentBytes(inv.args.first())) << Qt::endl;
    return 0;
}

int encodeHeader(Invocation &inv)
{
    const QString usage = QStringLiteral("encode-header [--name NAME] [--with-name] TEXT|- [CHARSET...]");
    QStringList args = inv.args;
    QString name = QStringLiteral("Subject");
    bool withName = false;
    // Options are read only before the text. A "--name" with nothing after it falls to the usage
    // error.
    while (!args.isEmpty() && args.first().startsWith(QStringLiteral("--"))) {
        const QString opt = args.takeFirst();
        if (opt == QStringLiteral("--name") && !args.isEmpty())
            name = args.takeFirst();
        else if (opt == QStringLiteral("--with-name"))
            withName = true;
        else
            return inv.usageError(usage);
    }
    if (args.isEmpty())
        return inv.usageError(usage);
    const QString text = QString::fromUtf8(argumentBytes(args.takeFirst()));
    TEncodageDecodage conv;
    conv.Load(inv.ctx.folders.charsetFolder());
    // The preferred order, as names or comma-separated lists; none keeps the loaded order.
    QStringList order;
    // "utf-8,iso-8859-1 us-ascii" gives three names, handed over one per line.
    for (const QString &a : std::as_const(args))
        order += a.split(u',', Qt::SkipEmptyParts);
    if (!order.isEmpty())
        conv.SetPreferred(order.join(u'\n'));
    const QByteArray header = conv.EncodeHeader(name, text, withName);
    // The failing character is printed in uppercase hex, padded to four digits: 0x20ac prints
    // U+20AC. The exit code is 1.
    if (conv.ErreurEncodage) {
        inv.err << "error: no charset of the list holds U+"
                << QString::number(conv.DernierTestCar, 16).toUpper().rightJustified(4, u'0') << Qt::endl;
        return 1;
    }
    inv.out << QString::fromUtf8(header) << Qt::endl;
    return 0;
}

} // namespace

// Registers the command under its name with the usage and help text shown.
VOSTREL_TOOL_COMMAND("decode-header", "decode-header TEXT|-   decode RFC 2047 encoded words", decodeHeader);
VOSTREL_TOOL_COMMAND("encode-header",
                     "encode-header [--name NAME] [--with-name] TEXT|- [CHARSET...]   encode and fold a header value",
                     encodeHeader);

} // namespace vostrel::tool
