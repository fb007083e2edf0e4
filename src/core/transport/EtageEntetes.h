#pragma once
// The first stage of a long overview on a worker thread: the lines of a batch are copied in, then
// parsed into records and given the storing rules' actions there, while the caller's thread stores
// the batches already done. Batches come back in the order they went in. At most kLots batches
// exist at once, so the memory stays bounded whatever the overview's length. The rules object
// belongs to the worker while it runs: give it a copy, not the one the rest of the program uses.
// Owner: the refresh of the open forum. Thread: pousser/prendre/vider from one thread.
#include "rules/ReglesMessages.h"
#include "transport/OverviewReader.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace vostrel {

class EtageEntetes {
public:
    // Enough for the bursts of a fast server: a few reads fill several batches before the worker
    // has even woken up, and with no free batch left this thread would parse them itself.
    static constexpr int kLots = 16;
    static constexpr int kLignesParLot = 1024;

    struct Lot {
        OverviewReader lecteur;
        std::vector<TFiltrageMessage> actions;  // one per record of lecteur
        std::vector<uint8_t> repli;             // 1: the actions must be found by the caller
        QByteArray octets;
        std::vector<std::pair<qsizetype, qsizetype>> lignes;  // offset and size in octets
        bool fait = false;
    };

    // regles: null when no storing rule is evaluated; motsCodes: records with an encoded word get
    // the repli flag instead of actions. server/forum: the rules' scope. lotFait: called on the
    // worker each time a batch is done (to have the caller come and take it).
    EtageEntetes(std::unique_ptr<TReglesMessages> regles, bool motsCodes, int serveur, int forum,
                 std::function<void()> lotFait = {});
    ~EtageEntetes();
    EtageEntetes(const EtageEntetes &) = delete;
    EtageEntetes &operator=(const EtageEntetes &) = delete;

    // Copies the lines into batches that go to the worker (the last one too, so that no line waits
    // for the next read). When every batch is in use, the oldest is handed to stocker first
    // (parsing batches the worker has not begun while it is not done); then the done ones are.
    template<class F>
    void pousser(std::span<const QByteArrayView> lignes, F &&stocker)
    {
        for (QByteArrayView l : lignes) {
            if (!m_courant) {
                while (!(m_courant = libre()))
                    rendre(stocker, true);
            }
            m_courant->lignes.emplace_back(m_courant->octets.size(), l.size());
            m_courant->octets.append(l.data(), l.size());
            if (qsizetype(m_courant->lignes.size()) >= kLignesParLot)
                envoyer();
        }
        if (m_courant)
            envoyer();
        recuperer(stocker);
    }
    // The batches done so far, without waiting.
    template<class F>
    void recuperer(F &&stocker)
    {
        while (rendre(stocker, false)) {}
    }
    // Everything pushed so far, done and handed to stocker in order.
    template<class F>
    void vider(F &&stocker)
    {
        if (m_courant)
            envoyer();
        while (rendre(stocker, true)) {}
    }
    bool vide() const { return !m_courant && m_file.empty(); }

    // A copy of the rules for the worker, or null when their hooks cannot be used there. motsCodes:
    // whether the rules decode headers (then records with an encoded word stay with the caller).
    static std::unique_ptr<TReglesMessages> copiePourTravailleur(const TReglesMessages &regles, bool &motsCodes);

private:
    Lot *libre();
    void envoyer();
    // Hands the oldest batch to stocker when done (or after waiting for it); false when none.
    template<class F>
    bool rendre(F &stocker, bool attendre)
    {
        if (m_file.empty())
            return false;
        Lot *lot = m_file.front();
        {
            std::unique_lock verrou(m_mutex);
            while (!lot->fait) {
                if (!attendre)
                    return false;
                if (m_travail.empty()) {
                    m_finLot.wait(verrou, [lot] { return lot->fait; });
                    break;
                }
                // Rather than wait, this thread does the newest batch the worker has not taken
                // (its actions are then found by the caller, as for a record left to it).
                Lot *autre = m_travail.back();
                m_travail.pop_back();
                verrou.unlock();
                traiterIci(*autre);
                verrou.lock();
                autre->fait = true;
            }
        }
        m_file.pop_front();
        stocker(*lot);
        lot->lecteur.reset();
        lot->octets.clear();
        lot->lignes.clear();
        lot->fait = false;  // only this thread touches a batch out of the worker's queue
        m_libres.push_back(lot);
        return true;
    }
    void travailler();
    void traiter(Lot &lot);
    void lire(Lot &lot);
    void traiterIci(Lot &lot);

    std::unique_ptr<TReglesMessages> m_regles;
    const bool m_motsCodes;
    const int m_serveur, m_forum;
    const std::function<void()> m_lotFait;
    Lot m_lots[kLots];
    std::vector<Lot *> m_libres;
    Lot *m_courant = nullptr;
    std::deque<Lot *> m_file;     // sent, in order (caller's side)

    std::mutex m_mutex;
    std::condition_variable m_aFaire, m_finLot;
    std::deque<Lot *> m_travail;  // sent, not taken by the worker yet
    bool m_arret = false;
    std::thread m_thread;
};

} // namespace vostrel
