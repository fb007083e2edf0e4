#pragma once
// What a message gets from the signature and formulation lists: the signature chosen for a forum
// (its own, its server's or the default server's, fixed or random), the block appended to a plain
// body, and the attribution line of a reply. Plug-ins may replace the signature and the line
// through the two hooks. Owner: the composition window (one per window). Thread: the UI thread.
#include "compose/Balises.h"

#include <QString>
#include <functional>

namespace vostrel {

class TMonServeur;
struct TUnServeur;
struct TUnForum;
struct TUnMessageMem;
class Options;
class TTraitementMessage;

// The engine's name and subject hooks lead to the registry's (decoded words, normalised subjects);
// the subject-change settings come from the options when given.
void relierAuRegistre(TMoteurBalises &moteur, TMonServeur &registre, const Options *options);

class TSignatures {
public:
    // The engine's name and subject hooks lead to the registry's.
    TSignatures(TMonServeur &registre, const Options *options);

    // The first plug-in that answers (true) gives the signature or the line.
    std::function<bool(QString &signature)> OnSignaturePlugin;
    // The message the line is built from (null for a new message) goes to the plug-ins.
    std::function<bool(const TUnMessageMem *message, QString &ligne)> OnFormulationPlugin;
    // The draw of a random formulation, 0 <= result < borne; tests pass a scripted one.
    std::function<int(int borne)> Tirage;

    QString ExpandRandom(const QString &modele);
    // A server of nullptr stands for the forum's server, or the default server when there is no forum.
    QString SignatureFor(const TUnServeur *serveur, const TUnForum *forum);
    // CR LF "-- " CR LF and the wrapped lines; empty when the signature has no text.
    QString SignatureBlock(const QString &signature) const;
    // For the HTML part of an HTML message: the signature converted as article text is, or nothing
    // with `PasSignatureHTML`.
    QString SignatureHtml(const QString &signature, const TTraitementMessage &formateur) const;
    // message.message nullptr: no message. The line ends with CR LF.
    QString AttributionFor(const TUnServeur *serveur, const TUnForum *forum, bool aleatoireForce, int index,
                           const TContexteBalises &message, const QString &destination);
    QString ExpandPlaceholders(const QString &modele, const TContexteBalises &contexte)
    {
        return m_moteur.ExpandPlaceholders(modele, contexte);
    }
    TMoteurBalises &moteur() { return m_moteur; }

    // Validating the attribution editor: the first occurrence of the old line becomes the new one.
    static QString remplacerFormulation(const QString &corps, const QString &ancienne, const QString &nouvelle);

private:
    struct Reglage {
        bool aleatoire = false;
        QString texte;
    };
    Reglage reglage(const TUnServeur *serveur, const TUnForum *forum, bool formulation) const;

    TMonServeur &m_registre;
    const Options *m_options;
    TMoteurBalises m_moteur;
};

} // namespace vostrel
