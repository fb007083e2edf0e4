#pragma once
// TGestionFichierMessage: the article bodies of one forum, kept in day files inside the forum's body
// folder. A day file "yyyymmdd-i.news" (i = 1, 2, ...) starts with a 2051-byte index: byte 1, int16
// capacity (256), then capacity x (int32 article number, int32 offset); number 0 is a free slot.
// Bodies follow in slot order; a body runs to the next slot's offset, or to the end of the file for
// the last used slot. A slot holding a negated number is a write cut short: it matches no article
// but still ends the body before it. A pending body "<number>.new" in the folder takes precedence.
// Owner: the forum store (TMonForum) and the synchronisation store. Thread: the single UI thread.
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <memory>

namespace vostrel {

class Notifier;

class TGestionFichierMessage {
public:
    static constexpr int kCapacite = 256;
    static constexpr qsizetype kTailleIndex = 3 + kCapacite * 8;  // 2051

    explicit TGestionFichierMessage(Notifier *notifier = nullptr);
    ~TGestionFichierMessage();

    // The body folder (ends with "/"); changing it releases the cached file.
    void setDossier(const QString &dossier);
    const QString &dossier() const { return m_dossier; }
    // Pending ".new" bodies are moved into their day file when read.
    bool RecreerFichierSiBesoin = false;

    // The body of article `numero` dated `date`; with tailleEntete > 0 only that many first bytes.
    bool Lire(int numero, double date, QByteArray &corps, int tailleEntete = 0);
    // Appends the body to the first day file with a free slot, durably, before the slot names it.
    // A body already stored is kept.
    bool Ecrire(int numero, double date, QByteArrayView corps);
    bool Present(int numero, double date);
    // Releases the cached file.
    void Fermer();

    static QString nomFichierJour(double date, int i);
    QString cheminNouveau(int numero) const;

private:
    struct Trouve {
        int fichier = 0;  // i of the day file, 0 = not found
        int slot = -1;    // slot of the body, or the first free slot when not found
        qint64 offset = 0;
        qint64 longueur = 0;
    };
    // Looks the number up in the day's files; stops at the first free slot.
    Trouve chercher(int numero, double date, bool pourEcrire);
    bool ouvrirFichier(double date, int i, bool creer);
    void beep();

    Notifier *m_notifier;
    QString m_dossier;
    std::unique_ptr<QFile> m_fichier;
    QString m_nomCourant;
    QByteArray m_index;
    bool m_indexValide = false;
};

} // namespace vostrel
