#pragma once
// The followed-messages list of a forum ("-sui.vrx", written by the forum store when it saves) as
// the background synchronisation uses it: for each new article, whether it answers one of those
// messages (TRechercheReponse bits) or belongs to an auto-read conversation. Owner: the
// synchronisation store of the forum being synchronised. Thread: the single UI thread.
#include "store/UnMessageMem.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <vector>

namespace vostrel {

class Notifier;

struct TUnMessageSuivi {
    uint32_t CodeID = 0;
    QByteArray MessageID;
    // 0 own message or followed reply, 1 followed conversation start that is not own,
    // 2 conversation start with LuAuto.
    uint8_t Genre = 0;
};

// TRechercheReponse: a set of these bits (the forum's Couleurs holds the same ones).
using TRechercheReponse = uint8_t;

class TMessagesSuivis {
public:
    // Reads the file; false (list empty) when missing or not starting with "VERSION=1". A damaged
    // entry stops the reading with a beep, keeping the entries before it.
    bool charger(const QString &chemin, Notifier *notifier);
    void lire(QByteArrayView octets, Notifier *notifier);

    struct Resultat {
        TRechercheReponse trouve = 0;
        bool luAuto = false;  // the article belongs to an auto-read conversation: it counts as read
    };
    // For a new article's References: which wanted alerts it raises. The bits found leave `voulu`,
    // so each alert is reported at most once per pass.
    Resultat chercher(QByteArrayView references, TRechercheReponse &voulu) const;

    int count() const { return int(m_liste.size()); }
    const TUnMessageSuivi &at(int i) const { return m_liste.at(size_t(i)); }
    void clear() { m_liste.clear(); }

private:
    std::vector<TUnMessageSuivi> m_liste;  // by CodeID, then Genre descending
};

} // namespace vostrel
