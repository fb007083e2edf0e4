/*
 * Decides from one snapshot of the window state whether a named command is enabled and whether its
 * toggle is checked. CommandeActive looks the name up in a table of predicates. Several commands
 * share the named helper rules below, and others add a condition to them in a lambda. A name with
 * no entry is always enabled. The checked state covers only three toggles: CocheSelonSelection
 * says which ones, and CommandeCochee reads the matching flag of the snapshot.
 */
#include "shell/EtatCommandes.h"

#include <QHash>
#include <functional>

namespace vostrel {

namespace {

using Regle = std::function<bool(const TEtatCommandes &)>;

// Needs a forum of a real server, exactly one selected message that is not a pseudo-conversation
// node, and either its body stored locally or the option allowing replies to unloaded messages;
// with selection 2 it is false whatever the flags.
bool repondre(const TEtatCommandes &e)
{
    return e.forum && e.serveurReel && e.un() && !e.pseudo && (e.corps || e.peutRepondreNonCharge);
}
bool supprimer(const TEtatCommandes &e) { return e.forum && e.serveurReel && e.un() && !e.pseudo; }
bool sauver(const TEtatCommandes &e) { return e.un() && !e.pseudo && e.corps; }
// Enabled on a real server unless the single selected message is read and its whole conversation
// read; with selection 0 or 2 the inner test fails, so only serveurReel matters.
bool conversationLue(const TEtatCommandes &e) { return e.serveurReel && !(e.un() && e.lu && e.conversationLue); }
bool toutLu(const TEtatCommandes &e) { return e.forum && e.forumNonLus; }
bool copier(const TEtatCommandes &e) { return e.forum && e.certains() && !e.pseudo; }
bool suivre(const TEtatCommandes &e) { return e.un() && e.serveurReel && !e.pseudo; }
bool forum(const TEtatCommandes &e) { return e.forum; }
bool forumReel(const TEtatCommandes &e) { return e.forum && e.serveurReel; }
bool certains(const TEtatCommandes &e) { return e.certains(); }

const QHash<QString, Regle> &regles()
{
    // Function-local static: the table is built on the first call and reused afterwards; adding a
    // command means adding one entry here, otherwise it stays always enabled.
    static const QHash<QString, Regle> r = {
        {QStringLiteral("ActRaffraichir"), forumReel},
        {QStringLiteral("ActEditerMessage"), [](const TEtatCommandes &e) { return e.un() && !e.serveurReel && !e.pseudo; }},
        {QStringLiteral("ActTransfererMessage"), [](const TEtatCommandes &e) { return repondre(e) && e.corps; }},
        {QStringLiteral("ActTransfererMessage2"), [](const TEtatCommandes &e) { return repondre(e) && e.corps; }},
        {QStringLiteral("ActSupersedesMessage"), supprimer},
        {QStringLiteral("ActStatistique"), forum},
        {QStringLiteral("ActNouveauMessage"), forumReel},
        {QStringLiteral("ActRepondreMessage"), repondre},
        {QStringLiteral("ActSauveMessage"), sauver},
        {QStringLiteral("ActMarquer"), certains},
        {QStringLiteral("ActSourceMessage"), sauver},
        {QStringLiteral("ActSupprimerMessageLocalUn"), certains},
        {QStringLiteral("ActSupprimerMessage"), supprimer},
        {QStringLiteral("ActMarquerReponsesLues"), conversationLue},
        {QStringLiteral("ActOuvrirTout"), forum},
        {QStringLiteral("ActMarquerToutLuDate"), [](const TEtatCommandes &e) { return e.serveurReel && toutLu(e); }},
        {QStringLiteral("ActFermerTout"), forum},
        {QStringLiteral("ActSupprimerMessageLocalThread"), certains},
        {QStringLiteral("ActRecherche"), forum},
        {QStringLiteral("ActMarquerLu"), [](const TEtatCommandes &e) { return e.serveurReel && !e.pseudo && !(e.un() && e.lu); }},
        {QStringLiteral("ActMarquerLuConv"), conversationLue},
        {QStringLiteral("ActMarquerConversationLu"), conversationLue},
        {QStringLiteral("ActCopierDansDossier"), copier},
        {QStringLiteral("ActMarquerNonLu"),
         [](const TEtatCommandes &e) { return e.serveurReel && !e.pseudo && (e.plusieurs() || (e.un() && e.lu)); }},
        {QStringLiteral("ActMarquerNonCharge"),
         [](const TEtatCommandes &e) { return e.serveurReel && !e.pseudo && (e.plusieurs() || (e.un() && e.corps)); }},
        {QStringLiteral("ActMarquerToutLu"), toutLu},
        {QStringLiteral("ActICQ"), [](const TEtatCommandes &e) { return e.message && e.numeroICQ; }},
        {QStringLiteral("ActMarquerToutLuConfirm"), toutLu},
        {QStringLiteral("ActChangerSujet"), [](const TEtatCommandes &e) { return e.un(); }},
        {QStringLiteral("ActImprimer"), sauver},
        {QStringLiteral("ActDeplacerDansDossier"), [](const TEtatCommandes &e) { return copier(e) && !e.serveurReel; }},
        {QStringLiteral("ActCopierDansDossierThread"), [](const TEtatCommandes &e) { return copier(e) && e.conversationsGroupees; }},
        {QStringLiteral("ActRechercheID"), forum},
        {QStringLiteral("ActVoirXFace"), sauver},
        {QStringLiteral("ActRecupMessages"), [](const TEtatCommandes &e) { return forumReel(e) && e.connecte; }},
        {QStringLiteral("ActCombiner"), certains},
        {QStringLiteral("ActReconstruireThreads"), forum},
        {QStringLiteral("ActProprieteForum"), forumReel},
        {QStringLiteral("ActPiecesJointes"), [](const TEtatCommandes &e) { return e.piecesJointes; }},
        {QStringLiteral("ActMessageSuivi"), suivre},
        {QStringLiteral("ActConversationSuivie"), suivre},
        {QStringLiteral("ActNouvelleRegle"), [](const TEtatCommandes &e) { return e.message; }},
        {QStringLiteral("ActPlonker"), [](const TEtatCommandes &e) { return e.message && !e.pseudo; }},
        {QStringLiteral("ActChercherMessage"), [](const TEtatCommandes &e) { return e.enLigne; }},
        {QStringLiteral("ActPleinEcran"), certains},
        {QStringLiteral("ActTrouveNonLuSuivant"), forum},
        {QStringLiteral("ActTrouveNonLuSuivant2"), forum},
        {QStringLiteral("ActTrouveNonLuSuivant3"), forum},
        // The group list of the current server, or of the first one.
        {QStringLiteral("ActListeForums"), [](const TEtatCommandes &e) { return e.serveurExiste; }},
    };
    return r;
}

} // namespace

bool CommandeActive(const QString &nom, const TEtatCommandes &e)
{
    const auto it = regles().constFind(nom);
    // regles() returns the same static table each time, so the iterator and cend() refer to one
    // container; a missing name answers true.
    return it == regles().cend() || (*it)(e);
}

bool CocheSelonSelection(const QString &nom)
{
    // Must list exactly the names CommandeCochee handles, or a toggle would show false as its
    // checked state.
    return nom == u"ActMarquer" || nom == u"ActMessageSuivi" || nom == u"ActConversationSuivie";
}

bool CommandeCochee(const QString &nom, const TEtatCommandes &e)
{
    if (nom == u"ActMarquer")
        return e.marque;
    if (nom == u"ActMessageSuivi")
        return e.suivi;
    if (nom == u"ActConversationSuivie")
        return e.conversationSuivie;
    return false;
}

} // namespace vostrel
