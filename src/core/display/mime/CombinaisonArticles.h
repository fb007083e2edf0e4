#pragma once
// Joins articles posted in several parts (a message/partial series, or a plain series whose
// bodies carry consecutive pieces of one uuencoded or yEnc block) into one article, so the MIME
// decoder sees the whole encoded block. No widgets: the combination dialog orders the parts and
// calls this. Owner: the caller. Thread: the UI thread.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>

namespace vostrel {

struct TUnMessageMem;

namespace combinaison {

// Index of the first body character: after the header's empty line and any empty lines that
// open the body; the article's end when it has no empty line. A record whose TailleEntete is
// known gives the header's end; one whose TailleEntete is 0 has it filled in from the scan.
qsizetype debutCorps(QByteArrayView article, TUnMessageMem *m = nullptr);

struct TPartie {
    QByteArray article;            // stored article, CR LF line ends
    TUnMessageMem *message = nullptr;
};

// The combined article: the first part whole (or, for message/partial, its outer header with the
// enclosed header), then each later part's body on a new line.
QByteArray combiner(const QList<TPartie> &parties);

// Writes the combination of the messages, in this order, to fichier (replaced). lire fetches a
// stored article. False with the platform's error (or the unreadable part) in *erreur.
bool combinerDansFichier(const QString &fichier, const QList<TUnMessageMem *> &messages,
                         const std::function<bool(TUnMessageMem *, QByteArray &)> &lire, QString *erreur);

} // namespace combinaison
} // namespace vostrel
