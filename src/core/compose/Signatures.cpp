/*
 * Builds a message's signature block and its attribution line from the registry's settings.
 * reglage takes the forum's own setting unless it defers, then the forum's server, then the
 * registry's default server. SignatureFor turns that text into trimmed lines, and SignatureBlock
 * wraps them with couperLignes behind the "-- " separator. AttributionFor expands placeholders
 * with the tag engine that relierAuRegistre links to the registry's header decoding. Plug-in hooks
 * see the final text last and replace it only when they return true.
 */
#include "compose/Signatures.h"

#include "compose/RetourLigne.h"
#include "display/page/TraitementMessage.h"
#include "shell/Options.h"
#include "store/MonServeur.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace vostrel {

namespace {

QStringList lignesDe(const QString &texte)
{
    // "\r\n" is listed first, so a CRLF is one break and leaves no empty line between its two
    // characters.
    static const QRegularExpression kFin(QStringLiteral("\r\n|\n|\r"));
    return texte.split(kFin);
}

// Lines right-trimmed, empty lines at the end removed.
void nettoyer(QStringList &lignes)
{
    for (QString &l : lignes) {
        qsizetype n = l.size();
        while (n > 0 && l[n - 1].isSpace())
            --n;
        l.truncate(n);
    }
    // Only trailing empty lines go; blank lines inside the signature stay.
    while (!lignes.isEmpty() && lignes.last().isEmpty())
        lignes.removeLast();
}

} // namespace

void relierAuRegistre(TMoteurBalises &moteur, TMonServeur &registre, const Options *options)
{
    moteur.OnDecodeCharset = [&registre](QString &t) { registre.DecoderEntete(t); };
    // Subjects use the registry's formatting hook when it is set, otherwise only header decoding.
    moteur.OnMiseEnFormeSujet = [&registre](QString &s) {
        if (registre.OnMiseEnFormeSujet)
            registre.OnMiseEnFormeSujet(s);
        else
            registre.DecoderEntete(s);
    };
    if (options)
        moteur.setSujetChange(options->SujetChangeNomDiff, options->SujetChangeNomIdent);
}

TSignatures::TSignatures(TMonServeur &registre, const Options *options) : m_registre(registre), m_options(options)
{
    relierAuRegistre(m_moteur, registre, options);
}

QString TSignatures::ExpandRandom(const QString &modele)
{
    return m_registre.Signatures.ExpandRandom(modele);
}

TSignatures::Reglage TSignatures::reglage(const TUnServeur *serveur, const TUnForum *forum, bool formulation) const
{
    // Example: a forum with SignatureDefaut false uses its own signature. Otherwise the forum's
    // server is looked up by code when none was given, and a missing or deferring server gives way
    // to the default server.
    if (forum && !(formulation ? forum->FormulationDefaut : forum->SignatureDefaut))
        return formulation ? Reglage{forum->FormulationAleatoire, forum->Formulation}
                           : Reglage{forum->SignatureAleatoire, forum->Signature};
    if (!serveur && forum)
        serveur = m_registre.ServeurSelonCode(forum->Serveur);
    if (!serveur || (formulation ? serveur->FormulationDefaut : serveur->SignatureDefaut))
        serveur = &m_registre.ServeurDefaut();
    return formulation ? Reglage{serveur->FormulationAleatoire, serveur->Formulation}
                       : Reglage{serveur->SignatureAleatoire, serveur->Signature};
}

QString TSignatures::SignatureFor(const TUnServeur *serveur, const TUnForum *forum)
{
    const Reglage r = reglage(serveur, forum, false);
    QStringList lignes = lignesDe(ExpandRandom(r.aleatoire ? QString() : r.texte));
    nettoyer(lignes);
    // The separator is the block's business: a signature written with its own would show two.
    if (!lignes.isEmpty() && lignes.first() == QStringLiteral("--"))
        lignes.removeFirst();
    QString signature = lignes.join(QStringLiteral("\r\n"));
    if (OnSignaturePlugin) {
        QString remplacee = signature;
        // The plug-in works on a copy; returning false keeps the signature unchanged.
        if (OnSignaturePlugin(remplacee))
            signature = remplacee;
    }
    return signature;
}

QString TSignatures::SignatureBlock(const QString &signature) const
{
    QStringList lignes = lignesDe(signature);
    nettoyer(lignes);
    if (lignes.isEmpty())
        return {};
    ParamsRetourLigne p;
    if (m_options) {
        p.largeur = m_options->NbCaractereLigne;
        // Quoted lines get the same width, so a signature line starting with ">" wraps like any
        // other.
        p.largeurCitation = m_options->NbCaractereLigne;
        p.flowed = m_options->EnvoiFormatFlowed;
    }
    couperLignes(lignes, p);
    // The separator is "-- " with its trailing blank, on its own line after a line break.
    return QStringLiteral("\r\n-- \r\n") + lignes.join(QStringLiteral("\r\n"));
}

QString TSignatures::SignatureHtml(const QString &signature, const TTraitementMessage &formateur) const
{
    // Disabled or empty gives an empty string.
    if ((m_options && m_options->PasSignatureHTML) || signature.isEmpty())
        return {};
    return formateur.plainToHtml(signature);
}

QString TSignatures::AttributionFor(const TUnServeur *serveur, const TUnForum *forum, bool aleatoireForce, int index,
                                    const TContexteBalises &message, const QString &destination)
{
    const Reglage r = reglage(serveur, forum, true);
    const bool aleatoire = r.aleatoire || aleatoireForce;
    TContexteBalises c = message;
    // "[FORUM]" and "[FORUMS]" are filled in the same pass as the other placeholders, so a
    // subject or a name that contains them is never expanded a second time.
    c.avecForum = true;
    c.forum = forum ? forum->Nom : QString();
    c.forums = destination;
    QString ligne;
    if (c.message) {
        const TListeFormulations &liste = m_registre.Formulations;
        if (aleatoire && liste.count() > 0) {
            // An index out of range draws one. Example: with 3 formulations and index -1, a value
            // from 0 to 2 is drawn by Tirage when set, otherwise by the global generator.
            if (index < 0 || index >= liste.count())
                index = Tirage ? Tirage(liste.count()) : int(QRandomGenerator::global()->bounded(liste.count()));
            ligne = m_moteur.ExpandPlaceholders(liste.at(index).value_or(QString()), c);
        } else if (aleatoire) {
            // Random wording with an empty formulation list falls back to a fixed pattern; without
            // a source message a fixed text is used.
            ligne = m_moteur.ExpandPlaceholders(QStringLiteral("[NOM] a écrit"), c);
        } else {
            ligne = m_moteur.ExpandPlaceholders(r.texte, c);
        }
    } else if (aleatoire) {
        ligne = QStringLiteral("??? a écrit");
    }
    // The line always ends with CRLF, so even an empty attribution is one line break.
    ligne += QStringLiteral("\r\n");
    if (OnFormulationPlugin) {
        QString remplacee = ligne;
        if (OnFormulationPlugin(c.message, remplacee))
            ligne = remplacee;
    }
    return ligne;
}

QString TSignatures::remplacerFormulation(const QString &corps, const QString &ancienne, const QString &nouvelle)
{
    // Only the first occurrence is replaced; an empty or missing old text leaves the body
    // unchanged.
    const qsizetype i = ancienne.isEmpty() ? -1 : corps.indexOf(ancienne);
    if (i < 0)
        return corps;
    return corps.left(i) + nouvelle + corps.mid(i + ancienne.size());
}

} // namespace vostrel
