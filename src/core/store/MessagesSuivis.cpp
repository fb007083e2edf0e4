#include "store/MessagesSuivis.h"

#include "shell/Notifier.h"
#include "store/Conversations.h"
#include "store/UnForum.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>

namespace vostrel {

namespace {

const QByteArray kVersion = QByteArrayLiteral("VERSION=1");

void ecrireInt32(QByteArray &out, int32_t v)
{
    char b[4];
    qToLittleEndian<int32_t>(v, b);
    out.append(b, 4);
}

} // namespace

QByteArray TMessagesSuivis::contenu(const std::vector<const TUnMessageMem *> &messages, double aujourdhui)
{
    QByteArray out;
    for (const TUnMessageMem *m : messages) {
        if (!m || m->Date < aujourdhui - kJoursGardes)
            continue;
        const bool debut = m->estDebutConversation();
        if (!m->Suivi && !m->Proprietaire && !(debut && m->LuAuto))
            continue;
        const int32_t genre = debut && m->LuAuto ? 2 : debut && !m->Proprietaire ? 1 : 0;
        QByteArrayView id = premierID(m->References());
        if (id.isEmpty())
            id = m->MessageID();
        // The reader refuses an entry of 1000 bytes or more: such an ID is left out, never cut.
        if (id.isEmpty() || 12 + id.size() >= kLongueurMax)
            continue;
        ecrireInt32(out, int32_t(12 + id.size()));
        ecrireInt32(out, int32_t(id.size()));
        ecrireInt32(out, genre);
        out.append(id.data(), id.size());
    }
    if (out.isEmpty())
        return {};
    return kVersion + out;
}

bool TMessagesSuivis::charger(const QString &chemin, Notifier *notifier)
{
    m_liste.clear();
    QFile f(chemin);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    lire(f.readAll(), notifier);
    return !m_liste.empty();
}

void TMessagesSuivis::lire(QByteArrayView octets, Notifier *notifier)
{
    m_liste.clear();
    if (!octets.startsWith(kVersion))
        return;
    qsizetype pos = kVersion.size();
    while (octets.size() - pos >= 12) {
        const char *r = octets.data() + pos;
        const int32_t longueur = qFromLittleEndian<int32_t>(r);
        const int32_t n = qFromLittleEndian<int32_t>(r + 4);
        const uint32_t genre = qFromLittleEndian<uint32_t>(r + 8);
        if (n < 0 || n >= kLongueurMax || longueur < 12 + n || longueur >= kLongueurMax
            || longueur > octets.size() - pos) {
            if (notifier)
                notifier->beep();
            break;
        }
        TUnMessageSuivi e;
        e.MessageID = QByteArray(r + 12, n);
        e.CodeID = CodeID(e.MessageID);
        e.Genre = genre <= 2 ? uint8_t(genre) : 0;
        m_liste.push_back(std::move(e));
        pos += longueur;
    }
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
        if (!(voulu & (rrReponseThread | rrReponseBranche | rrReponseDirecte)))
            break;
        if ((voulu & rrReponseDirecte) && e.Genre != 1 && e.CodeID == codePere && memeMessageID(e.MessageID, pere)) {
            r.trouve |= rrReponseThread | rrReponseBranche | rrReponseDirecte;
            voulu &= ~(rrReponseThread | rrReponseBranche | rrReponseDirecte);
            break;
        }
        if ((voulu & rrReponseThread) && e.CodeID == codeRacine && memeMessageID(e.MessageID, racine)) {
            r.trouve |= rrReponseThread;
            voulu &= ~rrReponseThread;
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
