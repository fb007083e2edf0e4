/*
 * Loads a forum's followed-messages list and, for a new article's References, works out which
 * reply alerts it raises or whether it belongs to an auto-read conversation. charger() opens the
 * file and hands its bytes to lire(), which decodes the entries, gives each a CodeID and sorts
 * them by CodeID, then Genre descending. chercher() depends on that order: it first
 * binary-searches the root's CodeID for an auto-read start, then scans every entry for direct,
 * thread and branch matches, clearing each bit it finds from the caller's `voulu`.
 */
#include "store/MessagesSuivis.h"

#include "shell/Notifier.h"
#include "store/Conversations.h"
#include "store/FichiersForum.h"
#include "store/UnForum.h"

#include <QFile>
#include <algorithm>

namespace vostrel {

bool TMessagesSuivis::charger(const QString &chemin, Notifier *notifier)
{
    m_liste.clear();
    QFile f(chemin);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    lire(f.readAll(), notifier);
    // False also when the file opened but held no entry or did not start with "VERSION=1".
    return !m_liste.empty();
}

void TMessagesSuivis::lire(QByteArrayView octets, Notifier *notifier)
{
    m_liste.clear();
    if (!octets.startsWith("VERSION=1"))
        return;
    bool ok = true;
    for (fichiers::TUnSuivi &s : fichiers::decoderSuivi(octets, &ok)) {
        TUnMessageSuivi e;
        // The CodeID is taken before the MessageID is moved out of the decoded entry.
        e.CodeID = CodeID(s.MessageID);
        e.MessageID = std::move(s.MessageID);
        e.Genre = s.Genre;
        m_liste.push_back(std::move(e));
    }
    if (!ok && notifier)
        notifier->beep();  // a damaged entry ended the reading
    // Genre descending puts Genre 2 first within a CodeID; the stable sort keeps file order among
    // equal pairs, and chercher's lower_bound needs this CodeID order.
    std::stable_sort(m_liste.begin(), m_liste.end(), [](const TUnMessageSuivi &a, const TUnMessageSuivi &b) {
        return a.CodeID != b.CodeID ? a.CodeID < b.CodeID : a.Genre > b.Genre;
    });
}

TMessagesSuivis::Resultat TMessagesSuivis::chercher(QByteArrayView refs, TRechercheReponse &voulu) const
{
    Resultat r;
    const auto elements = elementsReferences(refs);
    if (elements.empty())
        return r;
    // The first References element is the conversation's root; the parent runs from the last
    // element's start to the end of the text, trimmed.
    const QByteArrayView racine = refs.sliced(elements.front().debut, elements.front().fin - elements.front().debut);
    const QByteArrayView pere = refs.sliced(elements.back().debut).trimmed();  // last "<" to the end
    const uint32_t codeRacine = CodeID(racine);
    const uint32_t codePere = CodeID(pere);
    auto premierAvecCode = [&](uint32_t code) {
        return std::lower_bound(m_liste.begin(), m_liste.end(), code,
                                [](const TUnMessageSuivi &e, uint32_t c) { return e.CodeID < c; });
    };
    // An auto-read conversation wins over any alert, whatever order the entries come in.
    for (auto it = premierAvecCode(codeRacine); it != m_liste.end() && it->CodeID == codeRacine; ++it) {
        if (it->Genre == 2 && memeMessageID(it->MessageID, racine)) {
            r.luAuto = true;
            return r;
        }
    }
    const QByteArrayView seul = refs.trimmed();
    for (const TUnMessageSuivi &e : m_liste) {
        // The scan ends as soon as none of the three reply bits is still wanted.
        if (!(voulu & (rrReponseThread | rrReponseBranche | rrReponseDirecte)))
            break;
        // A parent match on any entry except Genre 1 reports all three bits at once and ends the
        // scan.
        if ((voulu & rrReponseDirecte) && e.Genre != 1 && e.CodeID == codePere && memeMessageID(e.MessageID, pere)) {
            r.trouve |= rrReponseThread | rrReponseBranche | rrReponseDirecte;
            voulu &= ~(rrReponseThread | rrReponseBranche | rrReponseDirecte);
            break;
        }
        if ((voulu & rrReponseThread) && e.CodeID == codeRacine && memeMessageID(e.MessageID, racine)) {
            r.trouve |= rrReponseThread;
            voulu &= ~rrReponseThread;
            // When the References hold the root alone, the root is also the parent: a root entry
            // other than Genre 1 then counts as a direct reply.
            if (e.Genre != 1 && memeMessageID(seul, racine)) {
                r.trouve |= rrReponseThread | rrReponseBranche | rrReponseDirecte;
                voulu &= ~(rrReponseBranche | rrReponseDirecte);
            }
            continue;
        }
        // Below a followed or own message: its ID is one of the References between the root and
        // the parent.
        if ((voulu & rrReponseBranche) && e.MessageID.size() > 3) {
            for (size_t i = 1; i + 1 < elements.size(); ++i) {
                const auto &el = elements[i];
                if (memeMessageID(refs.sliced(el.debut, el.fin - el.debut), e.MessageID)) {
                    r.trouve |= rrReponseThread | rrReponseBranche;
                    voulu &= ~(rrReponseThread | rrReponseBranche);
                    break;
                }
            }
        }
    }
    return r;
}

} // namespace vostrel
