/*
 * Produces a deterministic stream of message headers from one seed. Each call to suivant() returns
 * the next article with its number, date, size, Message-ID, subject and author and, for replies, a
 * References chain and its root. A sliding window of recently produced messages lets replies pick
 * a parent, inherit its subject and extend its chain, so the output forms conversations. All
 * randomness goes through tirage() on one mt19937, so the sequence depends only on the seed and
 * the order of calls.
 */
#pragma once
// A seeded generator of realistic forum headers for the store benchmarks: conversations of
// varying depth, "Re: " subjects, a few hundred authors with addresses, Message-IDs in the
// shapes news servers and readers use, and References chains that carry the last ancestors.
#include "store/UnMessageMem.h"

#include <QByteArray>
#include <QByteArrayList>
#include <random>
#include <vector>

namespace vostrel::bench {

// One generated article: the store record plus the References text and root, both empty when the
// message starts a conversation.
struct EnteteGeneree {
    TUnMessageMem record;
    QByteArray references;  // up to the last ">"
    QByteArray racine;      // the first Message-ID of References
};

class GenerateurForum {
public:
    explicit GenerateurForum(uint32_t graine) : m_rng(graine) {}

    EnteteGeneree suivant()
    {
        EnteteGeneree e;
        // Rises by one, plus 0 to 4 more one time in twenty, so the numbers have occasional gaps.
        m_numero += 1 + (tirage(20) == 0 ? int(tirage(5)) : 0);  // a few gaps
        // Dates only grow, by 0.0005 to 0.001499 per message, so generation order is date order.
        m_date += 0.0005 + double(tirage(1000)) / 1e6;
        TUnMessageMem &m = e.record;
        m.Numero = m_numero;
        m.Date = m_date;
        m.NbLigne = int(10 + tirage(80));
        // For example, 20 lines at 50 bytes each plus 600 gives 1600.
        m.Taille = m.NbLigne * int(40 + tirage(40)) + 600;
        const QByteArray id = messageId();
        QByteArray sujet;
        // About a third of the messages start a conversation; replies answer a recent message.
        if (m_messages.empty() || tirage(3) == 0) {
            sujet = sujetNeuf();
        } else {
            // The parent is picked among the last 400 remembered messages, so replies land near
            // recent activity.
            const size_t recent = std::min<size_t>(m_messages.size(), 400);
            const Connu &parent = m_messages[m_messages.size() - 1 - tirage(uint32_t(recent))];
            sujet = parent.sujet.startsWith("Re: ") ? parent.sujet : "Re: " + parent.sujet;
            QByteArrayList chaine = parent.refs;
            chaine << parent.id;
            while (chaine.size() > 8)  // servers and readers trim long chains, keeping the first
                chaine.removeAt(1);
            e.references = chaine.join(' ');
            e.racine = chaine.first();
            m_messages.push_back(Connu{id, sujet, chaine});
        }
        // A reply's chain is never empty because it holds at least the parent, so only new
        // conversations reach this line, with no references.
        if (e.references.isEmpty())
            m_messages.push_back(Connu{id, sujet, {}});
        // Caps memory: past 4000 remembered messages, the oldest 2000 are dropped and can no
        // longer be replied to.
        if (m_messages.size() > 4000)
            m_messages.erase(m_messages.begin(), m_messages.begin() + 2000);
        m.Textes.setAll(id, sujet, auteur(), {});
        return e;
    }

private:
    // What later replies need of an earlier message: its id, subject and chain.
    struct Connu {
        QByteArray id;
        QByteArray sujet;
        QByteArrayList refs;
    };

    // Uniform in 0..n-1; n must be at least 1.
    uint32_t tirage(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(m_rng); }

    QByteArray alnum(int n)
    {
        static const char k[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        QByteArray s(n, 'a');
        for (char &c : s)
            c = k[tirage(36)];
        return s;
    }

    QByteArray messageId()
    {
        static const char *const hotes[] = {"news.example.org", "individual.example.net", "reader.news-server.example",
                                            "posting.example.fr", "mid.example.com"};
        switch (tirage(3)) {
        case 0:
            return "<" + alnum(8) + "$" + alnum(4) + "$1@" + hotes[tirage(5)] + ">";
        case 1:
            // Numeric shape built from the article number, so ids of this shape differ between
            // messages.
            return "<" + QByteArray::number(20240000000000LL + m_numero * 7) + "." + alnum(6) + "@" + hotes[tirage(5)] + ">";
        default:
            return "<" + alnum(8) + "-" + alnum(4) + "-" + alnum(4) + "@" + hotes[tirage(5)] + ">";
        }
    }

    QByteArray sujetNeuf()
    {
        static const char *const mots[] = {"question", "probleme", "avec", "le", "la", "nouveau", "pilote", "noyau",
                                           "compilation", "reseau", "sauvegarde", "disque", "ecran", "version",
                                           "mise a jour", "configuration", "serveur", "lenteur", "erreur", "client",
                                           "Debian", "clavier", "imprimante", "pour", "sous", "installation"};
        QByteArray s;
        const int n = 2 + int(tirage(6));
        for (int i = 0; i < n; ++i) {
            if (i)
                s += ' ';
            s += mots[tirage(26)];
        }
        // One subject in four gets the [HS] prefix; upper-casing the first byte then leaves the
        // bracket unchanged.
        if (tirage(4) == 0)
            s = "[HS] " + s;
        s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
        return s;
    }

    QByteArray auteur()
    {
        static const char *const prenoms[] = {"Jean", "Marie", "Pierre", "Sophie", "Luc", "Anne", "Michel", "Claire",
                                              "Paul", "Julie", "Alain", "Nathalie", "Eric", "Isabelle", "Marc"};
        static const char *const noms[] = {"Martin", "Bernard", "Dubois", "Thomas", "Robert", "Richard", "Petit",
                                           "Durand", "Leroy", "Moreau", "Simon", "Laurent", "Lefebvre", "Michel",
                                           "Garcia", "David", "Bertrand", "Roux", "Vincent", "Fournier"};
        const uint32_t k = tirage(300);  // a few hundred regular posters
        const QByteArray p = prenoms[k % 15], n = noms[(k / 15) % 20];
        return p + " " + n + " <" + p.toLower() + "." + n.toLower() + "@example.fr>";
    }

    std::mt19937 m_rng;
    int m_numero = 0;
    double m_date = 45000.0;
    // Recently generated messages that replies may answer, oldest first.
    std::vector<Connu> m_messages;
};

} // namespace vostrel::bench
