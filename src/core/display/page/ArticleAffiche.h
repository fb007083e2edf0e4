#pragma once
// What the article display needs from the decoder of one article: header lines, the body's flowed
// parameters, the saved files and two services of the decoder (the picture tag and the attachment
// list). Filled by the host from the MIME decoder; plain values so the display can be tested alone.
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace vostrel {

// Same values as the decoder's attachment types.
enum TTypeAttachementAffiche : int {
    taaRien = 0, taaTexte, taaHTML, taaImage, taaSon, taaApplication, taaAutre, taaSectionBeginEnd
};

struct TAttachementAffiche {
    QString ContentId;   // without angle brackets
    QString Fichier;     // file name in the display folder
    QString Location;
    int TypeAttachement = taaRien;
    bool Affiche = false;  // referenced by the HTML body through cid:
    bool Visible = true;
};

struct TArticleAffiche {
    QStringList headerLines;   // unfolded "Name: value"
    QString formatPlain;       // "flowed" or empty
    bool delSP = false;
    QString charsetPlain;
    QList<TAttachementAffiche> attachments;
    QStringList fichiers;      // every file name written in the display folder for this article

    // The decoder's picture tag for a saved picture; empty: a plain <img> is built.
    std::function<QString(const QString &fileName)> pictureTag;
    // The decoder's attachment list; empty: built from `attachments`.
    std::function<QString(bool &hasAttachments)> attachmentList;
    // Decodes encoded words of a header value; empty: the value is shown as it is.
    std::function<QString(const QString &value)> decodeHeader;
};

} // namespace vostrel
