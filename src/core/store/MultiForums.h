#pragma once
// The list of multi-forum messages: articles posted to several subscribed forums of one server,
// remembered so that their read state and their body are shared between those forums. Kept in
// "msg-multi-forums.vrx" in the data folder (binary, little-endian), sorted by the Message-ID hash.
// Owner: the registry's composition (one list per run, loaded and saved at the registry's steps);
// the forum stores look entries up through it. Thread: the single UI thread.
#include "store/ListFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <vector>

namespace vostrel {

struct AppContext;

struct TUnMultiForums {
    int Serveur = 0;
    uint32_t CodeID = 0;  // not stored
    QByteArray MessageID;
    int Forum = 0;        // forum whose body files hold the article; 0 = none
    int Numero = 0;       // the article's number in that forum
    bool Lu = false;      // read in one of the forums
    double Date = 0;      // days since 1899-12-30
};

class TMultiForums {
public:
    // Fixed layout of a record before the Message-ID: length, server, forum, number, read, n, date.
    static constexpr int kEnteteEnregistrement = 29;
    static constexpr int kMaxID = 4000;

    TMultiForums(AppContext &ctx, listfile::SafeListFiles &fichiers);

    // The entry for this server and Message-ID, or nullptr. Remembers where a new entry would go.
    TUnMultiForums *MultiSelonID(int serveur, QByteArrayView id);
    // The same with the ID's hash already known (a stored message's CodeID).
    TUnMultiForums *MultiSelonID(int serveur, QByteArrayView id, uint32_t code);
    // The existing entry, or a new one (Forum 0, Numero 0, Lu false, Date 0) inserted in order.
    TUnMultiForums *MultiAjouter(int serveur, QByteArrayView id);
    bool MultiRetirer(int serveur, QByteArrayView id);
    // Adds the entry when missing; sets Forum and Numero, sets Lu when read (never clears it) and
    // the date when above 0.
    TUnMultiForums *MultiEnregistrer(int serveur, QByteArrayView id, double date, bool lu, int numero, int forum);
    // Marking a multi-forum message read or unread in one forum: the entry follows.
    void MultiMarquerLu(int serveur, QByteArrayView id, bool lu, double date);
    // A body copy from the holding forum failed: the entry no longer names a holder.
    void MultiCopieEchouee(int serveur, QByteArrayView id);

    int count() const { return int(m_liste.size()); }
    const TUnMultiForums &at(int i) const { return m_liste.at(size_t(i)); }
    void clear();

    // Restores a half-saved file, then reads it; a missing file is an empty list.
    void charger(const QString &chemin);
    // Leaves out entries dated 21 days or more before today. True when written (or nothing to do).
    bool enregistrer(const QString &chemin);
    // The file bytes for the current list (what enregistrer writes).
    QByteArray contenu();

    bool ModifMultiForums = false;

private:
    size_t position(int serveur, QByteArrayView id, uint32_t code, bool &trouve) const;
    void beep();

    double maintenant() const;

    AppContext &m_ctx;
    listfile::SafeListFiles &m_fichiers;
    std::vector<TUnMultiForums> m_liste;
    size_t m_derniere = 0;  // insertion point found by the last lookup
};

} // namespace vostrel
