#include "store/GestionFichierMessage.h"

#include "shell/DateUtil.h"
#include "shell/DurableFile.h"
#include "shell/Notifier.h"
#include "store/OctetsLE.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <limits>

namespace vostrel {

using namespace octets;

TGestionFichierMessage::TGestionFichierMessage(Notifier *notifier) : m_notifier(notifier) {}

TGestionFichierMessage::~TGestionFichierMessage() = default;

void TGestionFichierMessage::setDossier(const QString &dossier)
{
    if (dossier == m_dossier)
        return;
    Fermer();
    m_dossier = dossier;
    if (!m_dossier.isEmpty() && !m_dossier.endsWith(u'/'))
        m_dossier += u'/';
}

void TGestionFichierMessage::Fermer()
{
    m_fichier.reset();
    m_nomCourant.clear();
    m_index.clear();
    m_indexValide = false;
}

void TGestionFichierMessage::beep()
{
    if (m_notifier)
        m_notifier->beep();
}

QString TGestionFichierMessage::nomFichierJour(double date, int i)
{
    return dates::fromDays(date).date().toString(QStringLiteral("yyyyMMdd")) + u'-' + QString::number(i)
        + QStringLiteral(".news");
}

QString TGestionFichierMessage::cheminNouveau(int numero) const
{
    return m_dossier + QString::number(numero) + QStringLiteral(".new");
}

bool TGestionFichierMessage::ouvrirFichier(double date, int i, bool creer)
{
    const QString nom = nomFichierJour(date, i);
    if (m_fichier && m_nomCourant == nom)
        return m_indexValide;
    Fermer();
    const QString chemin = m_dossier + nom;
    const bool existe = QFileInfo::exists(chemin);
    if (!existe && !creer)
        return false;
    if (!existe && !QDir().mkpath(m_dossier))
        return false;
    auto f = std::make_unique<QFile>(chemin);
    if (!f->open(existe ? QIODevice::ReadWrite : (QIODevice::ReadWrite | QIODevice::NewOnly))) {
        // A read-only day file can still be read.
        if (!existe || !f->open(QIODevice::ReadOnly))
            return false;
    }
    if (!existe) {
        QByteArray index(kTailleIndex, '\0');
        index[0] = 1;
        ecrire<int16_t>(index.data() + 1, kCapacite);
        if (f->write(index) != index.size() || !f->flush())
            return false;
    }
    f->seek(0);
    m_index = f->read(3);
    bool valide = m_index.size() == 3;
    if (valide) {
        const qsizetype capacite = lire<uint16_t>(m_index.constData() + 1);
        const qsizetype taille = 3 + capacite * 8;
        f->seek(0);
        m_index = f->read(taille);
        valide = m_index.size() == taille;
    }
    if (!valide)
        beep();  // an index cut short: the file is left alone
    m_fichier = std::move(f);
    m_nomCourant = nom;
    m_indexValide = valide;
    return valide;
}

TGestionFichierMessage::Trouve TGestionFichierMessage::chercher(int numero, double date, bool pourEcrire)
{
    Trouve t;
    for (int i = 1; i < 100000; ++i) {
        if (!ouvrirFichier(date, i, false)) {
            // Missing or unreadable: for a write, a new file takes its place when it is missing.
            if (pourEcrire && !QFileInfo::exists(m_dossier + nomFichierJour(date, i))) {
                t.fichier = -i;
                t.slot = 0;
            }
            return t;
        }
        const qsizetype capacite = (m_index.size() - 3) / 8;
        const qint64 tailleFichier = m_fichier->size();
        for (qsizetype s = 0; s < capacite; ++s) {
            const char *p = m_index.constData() + 3 + s * 8;
            const int32_t n = lire<int32_t>(p);
            if (n == 0) {
                if (pourEcrire) {
                    t.fichier = -i;
                    t.slot = int(s);
                }
                return t;  // a free slot ends the search
            }
            if (n != numero)
                continue;
            const qint64 offset = lire<int32_t>(p + 4);
            qint64 fin = tailleFichier;
            if (s + 1 < capacite && lire<int32_t>(p + 8) != 0)
                fin = lire<int32_t>(p + 12);
            t.fichier = i;
            t.slot = int(s);
            t.offset = offset;
            t.longueur = (offset < m_index.size() || fin > tailleFichier) ? 0 : fin - offset;
            return t;
        }
    }
    return t;
}

bool TGestionFichierMessage::Lire(int numero, double date, QByteArray &corps, int tailleEntete)
{
    corps.clear();
    if (numero <= 0 || m_dossier.isEmpty())
        return false;
    const QString nouveau = cheminNouveau(numero);
    if (QFileInfo::exists(nouveau)) {
        QFile f(nouveau);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray tout = f.readAll();
            f.close();
            if (RecreerFichierSiBesoin && !tout.isEmpty() && Ecrire(numero, date, tout))
                QFile::remove(nouveau);
            corps = tailleEntete > 0 ? tout.left(tailleEntete) : tout;
            return !corps.isEmpty();
        }
    }
    const Trouve t = chercher(numero, date, false);
    if (t.fichier <= 0)
        return false;
    if (t.longueur < 1) {
        beep();
        return false;
    }
    const qint64 longueur = tailleEntete > 0 ? qMin<qint64>(tailleEntete, t.longueur) : t.longueur;
    if (!m_fichier->seek(t.offset))
        return false;
    corps = m_fichier->read(longueur);
    if (corps.size() != longueur) {
        corps.clear();
        beep();
        return false;
    }
    return true;
}

bool TGestionFichierMessage::Present(int numero, double date)
{
    if (numero <= 0 || m_dossier.isEmpty())
        return false;
    if (QFileInfo::exists(cheminNouveau(numero)))
        return true;
    const Trouve t = chercher(numero, date, false);
    return t.fichier > 0 && t.longueur >= 1;
}

bool TGestionFichierMessage::Ecrire(int numero, double date, QByteArrayView corps)
{
    if (numero <= 0 || corps.isEmpty() || m_dossier.isEmpty())
        return false;
    Trouve t = chercher(numero, date, true);
    if (t.fichier > 0 && t.longueur >= 1)
        return true;  // already stored
    if (t.fichier > 0) {
        // An empty body left by a write cut short: its slot is taken again when it is the last one.
        const qsizetype suivant = 3 + qsizetype(t.slot + 1) * 8;
        if (suivant < m_index.size() && lire<int32_t>(m_index.constData() + suivant) != 0)
            return false;
        t.fichier = -t.fichier;
    }
    if (t.fichier == 0)
        return false;  // a damaged day file: left alone
    const int i = -t.fichier;
    if (!ouvrirFichier(date, i, true) || !m_fichier->isWritable())
        return false;
    const qint64 taille = m_fichier->size();
    qint64 offset = taille;
    if (t.slot > 0) {
        // A write cut short leaves its slot reserved: the body that followed it is dropped and the
        // slot taken again.
        const char *precedent = m_index.constData() + 3 + qsizetype(t.slot - 1) * 8;
        const qint64 debut = lire<int32_t>(precedent + 4);
        if (lire<int32_t>(precedent) < 0 && debut >= m_index.size() && debut <= taille) {
            --t.slot;
            offset = debut;
        }
    }
    if (offset > std::numeric_limits<int32_t>::max() - corps.size())
        return false;  // the index holds 32-bit offsets
    const qint64 pos = 3 + qint64(t.slot) * 8;
    char slot[8];
    const auto ecrireSlot = [&](int32_t n) {
        ecrire<int32_t>(slot, n);
        ecrire<int32_t>(slot + 4, n ? int32_t(offset) : 0);
        return m_fichier->seek(pos) && m_fichier->write(slot, 8) == 8 && syncFile(*m_fichier);
    };
    // The slot is reserved under the negated number, which no reader takes for a body yet bounds
    // the body before it; the body is made durable; only then does the slot name the article. A
    // write cut anywhere (full disk, crash) leaves a body that reads as missing, never one cut short.
    bool ok = (offset == taille || m_fichier->resize(offset)) && ecrireSlot(-numero);
    if (ok) {
        ok = m_fichier->seek(offset) && m_fichier->write(corps.data(), corps.size()) == corps.size()
             && syncFile(*m_fichier) && ecrireSlot(numero);
        if (!ok) {
            // Give the space back and free the slot; if that fails too, the reserved slot stays harmless.
            m_fichier->unsetError();
            if (m_fichier->resize(offset))
                ecrireSlot(0);
        }
    }
    if (!ok) {
        Fermer();
        beep();
        return false;
    }
    std::memcpy(m_index.data() + pos, slot, 8);
    return true;
}

} // namespace vostrel
