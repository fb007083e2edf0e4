// vostrel-tool decode ARTICLE_FILE [MORE_ARTICLES...] DEST_FOLDER: runs the MIME decoder over stored
// articles and prints their header lines, text parts with their charsets, and the files written.
// Several articles go through one decoder, as when reading them in turn: yEnc parts join up.
#include "ToolCommand.h"

#include "display/mime/MonMimeDecode.h"

#include "display/charset/EncodageDecodage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vostrel::tool {

namespace {

// Turns the problem bits of a decoded file into a comma-separated list: the truncated and CRC bits
// give "truncated,crc-mismatch", and 0 gives an empty string.
QString problemText(unsigned p)
{
    QStringList out;
    if (p & pbFinManquante)
        out << QStringLiteral("truncated");
    if (p & pbTailleFausse)
        out << QStringLiteral("size-mismatch");
    if (p & pbCrcFaux)
        out << QStringLiteral("crc-mismatch");
    if (p & pbEchappementCoupe)
        out << QStringLiteral("cut-escape");
    if (p & pbLigneCourte)
        out << QStringLiteral("short-line");
    return out.join(u',');
}

const char *typeName(TTypeAttachement t)
{
    // Indexed by the TTypeAttachement value, so the order must follow the enum up to
    // taSectionBeginEnd; larger values print "?".
    static const char *names[] = {"rien", "texte", "html", "image", "son", "application", "autre", "inline"};
    return t <= taSectionBeginEnd ? names[t] : "?";
}

int runDecode(Invocation &inv)
{
    if (inv.args.size() < 2)
        return inv.usageError(QStringLiteral("decode ARTICLE_FILE [MORE_ARTICLES...] DEST_FOLDER"));
    // The last argument is the destination, made absolute with forward slashes and a trailing
    // slash, and created with its parents when missing.
    QString dest = QDir::fromNativeSeparators(QFileInfo(inv.args.back()).absoluteFilePath());
    if (!dest.endsWith(u'/'))
        dest += u'/';
    if (!QDir().mkpath(dest)) {
        inv.err << "cannot create " << dest << Qt::endl;
        return 1;
    }

    TMonMimeDecode dec;
    TEncodageDecodage charsets;
    charsets.Load(inv.ctx.folders.installRoot + QStringLiteral("Encodage/"));
    dec.EncodageDecodage = &charsets;
    auto text = [&](const QByteArray &bytes, const QString &charset) {
        return charset.isEmpty() ? charsets.SystemDecode(bytes) : charsets.DecodeText(bytes, charset);
    };
    auto header = [&](const QByteArray &line) { return charsets.DecodeHeader(line); };
    // RepDestination is set again whenever a header begins, so each part of each article writes
    // its files into dest.
    QObject::connect(&dec, &TMonMimeDecode::OnHeaderBegin, [&] { dec.RepDestination = dest; });
    QObject::connect(&dec, &TMonMimeDecode::OnErreur,
                     [&](int) { inv.err << "warning: a file could not be written" << Qt::endl; });
    QTextStream &out = inv.out;
    // Every argument but the last is an article, decoded in order with the same decoder; an
    // unreadable one stops the run with 1 after the earlier ones were printed.
    for (int a = 0; a + 1 < inv.args.size(); ++a) {
    QFile in(inv.args[a]);
    if (!in.open(QIODevice::ReadOnly)) {
        inv.err << "cannot read " << inv.args[a] << Qt::endl;
        return 1;
    }
    dec.Reset();
    dec.DecodeStream(in);
    // The "==" heading appears only when more than one article is given.
    if (inv.args.size() > 2)
        out << "== " << inv.args[a] << "\n";
    out << "header (" << dec.HeaderSize() << " bytes):\n";
    for (const QByteArray &l : dec.HeaderLines())
        out << "  " << header(l) << "\n";
    // printText skips an empty part; only the plain part ('p') reports delsp and marks with
    // "[file]" each line listed in Marqueurs.
    auto printText = [&](const char *label, const QByteArrayList &lines, const QString &charset, const QString &format) {
        if (lines.isEmpty())
            return;
        out << label << " (charset " << (charset.isEmpty() ? QStringLiteral("none") : charset);
        if (!format.isEmpty())
            out << ", format " << format;
        if (label[0] == 'p' && dec.DelSP)
            out << ", delsp";
        out << ", " << lines.size() << " lines):\n";
        for (int i = 0; i < lines.size(); ++i) {
            bool marker = false;
            if (label[0] == 'p')
                for (const TMarqueur &m : dec.Marqueurs)
                    marker = marker || m.Ligne == i;
            out << (marker ? "  [file] " : "  | ") << text(lines[i], charset) << "\n";
        }
    };
    printText("plain", dec.MessagePlain, dec.CharsetPlain, dec.FormatPlain);
    printText("html", dec.MessageHtml, dec.CharsetHtml, dec.FormatHtml);
    out << "files (" << dec.ListeAttachement.size() << "):\n";
    for (const TMemoAttachement &e : dec.ListeAttachement) {
        // The size is read back from the file written in dest, not taken from the decoder.
        out << "  " << e.Fichier << "  " << QFileInfo(dest + e.Fichier).size() << " bytes  " << typeName(e.TypeAttachement);
        if (!e.ContentId.isEmpty())
            out << "  cid:" << e.ContentId;
        if (!e.Visible)
            out << "  hidden";
        if (e.Problemes)
            out << "  DAMAGED(" << problemText(e.Problemes) << ")";
        out << "\n";
    }
    }
    return 0;
}

} // namespace

VOSTREL_TOOL_COMMAND("decode", "decode ARTICLE_FILE [MORE_ARTICLES...] DEST_FOLDER", runDecode);

} // namespace vostrel::tool
