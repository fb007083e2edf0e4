/*
 * Turns a stored message record into the rules' view of a message and joins the rules to the forum
 * store. messageRegle copies the chosen texts and fixed fields, and attaches a lazy ancestor walk
 * through the store. messageRegleBrut adds raw byte views for header evaluation. brancherRegles
 * installs the store's per-header hook, and ApplyToForum runs one rule over the messages already
 * stored.
 */
#include "rules/AppliquerRegle.h"

#include "shell/SystemText.h"
#include "store/MonForum.h"

#include <QSet>

namespace vostrel {

QString referencesAncetres(const TUnMessageMem &m, TMonForum &forum)
{
    QStringList ids;
    // Seeded with the message's own number, so a parent chain that loops back to it also stops the
    // walk.
    QSet<int> vus{m.Numero};
    int pere = m.Pere;
    // A damaged file may hold a cycle: every number is visited once.
    while (pere > 0 && !vus.contains(pere)) {
        vus.insert(pere);
        const TUnMessageMem *p = forum.MessageSelonNumero(pere);
        if (!p)
            break;
        // The walk climbs from parent to root, so prepending gives oldest first: parent 5 under
        // root 3 yields "id3 id5".
        ids.prepend(fromSystemBytes(p->MessageID()));
        pere = p->Pere;
    }
    return ids.join(u' ');
}

TMessageRegle messageRegle(const TUnMessageMem &m, TMonForum *forum, int champs)
{
    TMessageRegle r;
    if (champs & TMessageRegle::chDe)
        r.De = fromSystemBytes(m.Emetteur());
    if (champs & TMessageRegle::chSujet)
        r.Sujet = fromSystemBytes(m.Sujet());
    if (champs & TMessageRegle::chMessageID)
        r.MessageID = fromSystemBytes(m.MessageID());
    if (champs & TMessageRegle::chReferences)
        r.References = fromSystemBytes(m.References());
    // Stored with the first byte lowest; the rules compare the dotted text a.b.c.d.
    r.IP = ((m.IP & 0xFF) << 24) | ((m.IP & 0xFF00) << 8) | ((m.IP >> 8) & 0xFF00) | (m.IP >> 24);
    r.Taille = m.Taille;
    r.NbLigne = m.NbLigne;
    r.APere = m.Pere > 0;
    if (forum) {
        const TUnMessageMem *record = &m;
        // Captures the record's address and the forum pointer, so it may be called only while both
        // live; the texts are built only if a rule asks.
        r.referencesAncetres = [record, forum] { return referencesAncetres(*record, *forum); };
    }
    return r;
}

TMessageRegle messageRegleBrut(const TUnMessageMem &m, TMonForum *forum)
{
    // A mask of 0 skips every text conversion; the raw views set below stand in for them.
    TMessageRegle r = messageRegle(m, forum, 0);
    r.brut = true;
    QByteArrayView t[4];
    m.Textes.texts(t);
    r.DeBrut = t[MessageTexts::iEmetteur];
    r.SujetBrut = t[MessageTexts::iSujet];
    r.MessageIDBrut = t[MessageTexts::iMessageID];
    r.ReferencesBrut = t[MessageTexts::iReferences];
    return r;
}

void brancherRegles(TMonForum &forum, const TReglesMessages &rules, int server, int forumCode)
{
    // Local folders (pseudo-servers from 10000) are not filtered.
    if (server >= 10000) {
        // Cleared so that a hook left from an earlier binding does not keep filtering.
        forum.EvaluerRegles = nullptr;
        return;
    }
    // Forum and rules are captured by reference and must outlive the hook.
    forum.EvaluerRegles = [&forum, &rules, server, forumCode](const TUnMessageMem &m) {
        return rules.ActionsFor(server, forumCode, messageRegleBrut(m, &forum));
    };
}

int ApplyToForum(const TReglesMessages &rules, const TUneRegleMessage &rule, TMonForum &forum, int server, int forumCode)
{
    int changed = 0;
    for (int i = forum.count() - 1; i >= 0; --i) {
        TUnMessageMem *m = forum.MessageSelonIndice(i);
        if (!m || m->Etat != emNormal)
            continue;
        if (!rules.Matches(server, forumCode, rule, messageRegle(*m, &forum)))
            continue;
        const TFiltrageMessage f = rule.Filtrage;
        // A deletion counts as one change and skips every other action.
        if (f.has(fmSupprimer)) {
            forum.SupprimerMessage(m->Numero, false);
            ++changed;
            continue;
        }
        bool did = false;
        // Ignoring a conversation also marks the message itself read.
        if ((f.has(fmMarquerLu) || f.has(fmIgnorerConversation)) && !m->Lu) {
            forum.MarquerLu(m, true);
            did = true;
        }
        if (f.has(fmMarquer) && !m->Marque) {
            m->Marque = true;
            did = true;
        }
        if (f.has(fmSuivreConversation) && !m->Suivi) {
            m->Suivi = true;
            did = true;
        }
        if (f.has(fmProprietaire) && !m->Proprietaire) {
            m->Proprietaire = true;
            did = true;
        }
        if (f.has(fmIgnorerConversation)) {
            // The conversation's first message, found through Origine, is flagged; this counts
            // only if the flag was unset.
            TUnMessageMem *debut = forum.MessageSelonNumero(m->Origine);
            if (debut && !debut->LuAuto) {
                debut->LuAuto = true;
                did = true;
            }
        }
        // A message counts once, however many of its flags changed.
        if (did)
            ++changed;
    }
    return changed;
}

} // namespace vostrel
