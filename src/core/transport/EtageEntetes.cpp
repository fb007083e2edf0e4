#include "transport/EtageEntetes.h"

#include "rules/AppliquerRegle.h"
#include "shell/Adresses.h"

namespace vostrel {

namespace {
// An encoded word in a text the rules may decode: the author or the subject.
bool motCode(const TUnMessageMem &rec)
{
    QByteArrayView t[4];
    rec.Textes.texts(t);
    return t[MessageTexts::iEmetteur].contains("=?") || t[MessageTexts::iSujet].contains("=?");
}
} // namespace

std::unique_ptr<TReglesMessages> EtageEntetes::copiePourTravailleur(const TReglesMessages &regles, bool &motsCodes)
{
    // Only the plain address splitter is known to be safe off the caller's thread. The header
    // decoder is when the rules can make one for another thread; otherwise (a hook of the caller's
    // thread) the copy takes the texts as they stand, which is what the decoder gives back for a
    // text without an encoded word (TAB, CR and LF never reach an overview field), and a record
    // with an encoded word is left to the caller.
    using Split = void (*)(const QString &, QString &, QString &);
    const Split *fn = regles.OnSplitAddress ? regles.OnSplitAddress.target<Split>() : nullptr;
    if (regles.OnSplitAddress && !(fn && *fn == &SplitAddress))
        return nullptr;
    std::function<QString(const QString &)> decodeur;
    if (regles.OnDecodeHeader && regles.OnDecodeurAutreThread)
        decodeur = regles.OnDecodeurAutreThread();
    if (regles.today || (regles.OnDecodeHeader && !decodeur && !regles.DecodeNeutreSansMotCode))
        return nullptr;
    auto copie = std::make_unique<TReglesMessages>();
    copie->regles() = regles.regles();
    copie->OnSplitAddress = regles.OnSplitAddress;
    copie->DecodeNeutreSansMotCode = regles.DecodeNeutreSansMotCode;
    motsCodes = regles.OnDecodeHeader && !decodeur;
    if (decodeur)
        copie->OnDecodeHeader = std::move(decodeur);
    else if (motsCodes)
        copie->OnDecodeHeader = [](const QString &h) { return h; };
    copie->changed();
    return copie;
}

EtageEntetes::EtageEntetes(std::unique_ptr<TReglesMessages> regles, bool motsCodes, int serveur, int forum,
                           std::function<void()> lotFait)
    : m_regles(std::move(regles)), m_motsCodes(motsCodes), m_serveur(serveur), m_forum(forum),
      m_lotFait(std::move(lotFait))
{
    for (Lot &l : m_lots)
        m_libres.push_back(&l);
    m_thread = std::thread([this] { travailler(); });
}

EtageEntetes::~EtageEntetes()
{
    {
        std::lock_guard verrou(m_mutex);
        m_arret = true;
    }
    m_aFaire.notify_one();
    m_thread.join();
}

EtageEntetes::Lot *EtageEntetes::libre()
{
    if (m_libres.empty())
        return nullptr;
    Lot *l = m_libres.back();
    m_libres.pop_back();
    return l;
}

void EtageEntetes::envoyer()
{
    Lot *lot = m_courant;
    m_courant = nullptr;
    m_file.push_back(lot);
    {
        std::lock_guard verrou(m_mutex);
        m_travail.push_back(lot);
    }
    m_aFaire.notify_one();
}

void EtageEntetes::travailler()
{
    for (;;) {
        Lot *lot = nullptr;
        {
            std::unique_lock verrou(m_mutex);
            m_aFaire.wait(verrou, [this] { return m_arret || !m_travail.empty(); });
            if (m_arret)
                return;
            lot = m_travail.front();
            m_travail.pop_front();
        }
        traiter(*lot);
        {
            std::lock_guard verrou(m_mutex);
            lot->fait = true;
        }
        m_finLot.notify_one();
        if (m_lotFait)
            m_lotFait();
    }
}

void EtageEntetes::lire(Lot &lot)
{
    QByteArrayView vues[kLignesParLot];
    size_t n = 0;
    for (const auto &[debut, taille] : lot.lignes)
        vues[n++] = QByteArrayView(lot.octets.constData() + debut, taille);
    lot.lecteur.read(std::span<const QByteArrayView>(vues, n));
    lot.actions.assign(lot.lecteur.count(), TFiltrageMessage{});
}

void EtageEntetes::traiterIci(Lot &lot)
{
    // The rules copy is the worker's: on this thread the caller's own rules find the actions.
    lire(lot);
    lot.repli.assign(lot.lecteur.count(), m_regles ? 1 : 0);
}

void EtageEntetes::traiter(Lot &lot)
{
    lire(lot);
    const uint32_t nb = lot.lecteur.count();
    lot.repli.assign(nb, 0);
    if (!m_regles)
        return;
    for (uint32_t i = 0; i < nb; ++i) {
        const TUnMessageMem &rec = lot.lecteur[i];
        if (rec.Numero <= 0)
            continue;
        if (m_motsCodes && motCode(rec)) {
            lot.repli[i] = 1;
            continue;
        }
        lot.actions[i] = m_regles->ActionsFor(m_serveur, m_forum, messageRegleBrut(rec, nullptr));
    }
}

} // namespace vostrel
