// The main window's set-up commands: the first start, the group list of a server, the default
// settings, the server and forum property dialogs, the order dialog, the picture sets and the
// disk usage. Each opens its modal window on the registry and rebuilds the server bar and forum
// menus when they may have changed.
#include "shell/FormVostrel.h"

#include "display/PeintreArbre.h"
#include "shell/FormChoixInterface.h"
#include "shell/FormOccupation.h"
#include "shell/FormParametrage.h"
#include "shell/Options.h"
#include "shell/PremierDemarrage.h"
#include "shell/ResourceString.h"
#include "store/LibelleServeur.h"
#include "store/DossiersLocaux.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "transport/FormAbonnementForums.h"
#include "transport/FormChoixOrdreForums.h"
#include "transport/FormParamForum.h"
#include "transport/FormParamServeur.h"
#include "transport/PasseSynchro.h"
#include "transport/Rafraichissement.h"
#include "ui_FormVostrel.h"

#include <QAction>
#include <QMenu>
#include <QPixmap>
#include <QToolBar>
#include <QToolButton>

namespace vostrel {

namespace {

bool serveurReel(const TUnServeur *s)
{
    return s && s->Code > 0 && s->Code < TDossiersLocaux::kServeurMessages && s->VraiServeur;
}

} // namespace

void FormVostrel::premierDemarrage()
{
    EtapesPremierDemarrage etapes;
    etapes.ouvrirListeGroupes = [this](int code) {
        ConstruireBarreServeur();
        ouvrirListeForums(code);
    };
    PremierDemarrage(this, m_ctx, *m_MonServeur, *m_EncodageDecodage1, etapes);
    ConstruireBarreServeur();
}

int FormVostrel::serveurCourant()
{
    if (m_currentForum) {
        const TUnServeur *s = m_MonServeur->ServeurSelonCode(m_currentForum->Serveur);
        if (serveurReel(s))
            return s->Code;
    }
    for (int i = 0; i < m_MonServeur->NbServeur(); ++i)
        if (const TUnServeur *s = m_MonServeur->ServeurSelonIndex(i); serveurReel(s))
            return s->Code;
    return 0;
}

void FormVostrel::apresChangementForums()
{
    if (closing())
        return;
    ConstruireBarreServeur();
    ConstruireMenuDossiersLocaux();
    RefreshTitle();
}

// Before the group list unsubscribes a forum: nothing may still read or write it.
void FormVostrel::avantDesabonner(int numero)
{
    if (m_synchroRunning && m_synchroCible == numero) {
        m_passe->Arreter();
        setSynchroEnCours(false);
    }
    if (m_currentForum && m_currentForum->Numero == numero) {
        // Closed through the selection flow, so the message list lets go of its records first.
        LireListeMessagesForum(-1, 0, false, false);
        m_currentForum = nullptr;
        viderSelection();
        MajCommandes();
        m_ui->LabelAccueil->setText(rs("[princ01]Bienvenue dans Vostrel"));
        RefreshTitle();
    }
}

void FormVostrel::ouvrirListeForums(int serveur)
{
    if (!serveurReel(m_MonServeur->ServeurSelonCode(serveur)))
        return;
    TFormAbonnementForums::Liens liens;
    liens.enLigne = online();
    liens.avantDesabonner = [this](int numero) { avantDesabonner(numero); };
    liens.proprietesForum = [this](int numero) { return proprietesForum(numero); };
    liens.proprietesServeur = [this](int code) { proprietesServeur(code); };
    liens.aide = [this] { ShowHelp(0); };
    TFormAbonnementForums liste(m_ctx, *m_MonServeur, std::move(liens), this);
    connect(&liste, &TFormAbonnementForums::abonnementsModifies, this, &FormVostrel::apresChangementForums);
    liste.afficherServeur(serveur);
    liste.exec();
    apresChangementForums();
    if (const int numero = liste.forumAOuvrir())
        OuvrirForum(numero);
}

void FormVostrel::proprietesServeur(int code)
{
    if (TFormParamServeur::executer(this, m_ctx, *m_MonServeur, *m_EncodageDecodage1, code) > 0)
        apresChangementForums();
}

bool FormVostrel::proprietesForum(int numero)
{
    if (!m_MonServeur->ForumSelonNumero(numero))
        return false;
    TFormParamForum f(m_ctx, *m_MonServeur, *m_EncodageDecodage1, numero, true, this);
    // The reset empties the forum's folder: nothing may hold it open meanwhile.
    bool rouvrir = false;
    f.avantReinitialisation = [this, &rouvrir](int n) {
        rouvrir = m_currentForum && m_currentForum->Numero == n;
        avantDesabonner(n);
    };
    f.apresReinitialisation = [this, &rouvrir](int n) {
        if (rouvrir)
            OuvrirForum(n);
    };
    if (f.exec() != QDialog::Accepted)
        return false;
    m_MonServeur->enregistrer();
    apresChangementForums();
    return true;
}

void FormVostrel::parametrage()
{
    // A confirmed set-up also ends the first start (the dialog writes "PremierDemarrage").
    if (TFormParametrage::executer(this, m_ctx, *m_MonServeur, *m_EncodageDecodage1))
        apresChangementForums();
}

void FormVostrel::choixInterface()
{
    if (TFormChoixInterface::executer(this, m_ctx) == TFormChoixInterface::Appliquer)
        InitImagesBoutons(true);
}

void FormVostrel::InitImagesBoutons(bool repaint)
{
    if (m_images.isEmpty()) {
        m_images = {TListeImages{QStringLiteral("ImgBouton"), QSize(16, 16), {}},
                    TListeImages{QStringLiteral("ImgBoutonDouble"), QSize(32, 32), {}}};
    }
    QList<TListeImages *> listes;
    for (TListeImages &l : m_images)
        listes << &l;
    if (InitImagesBoutonsEtArbres(m_ctx, listes))
        appliquerImagesBoutons(repaint);
}

void FormVostrel::appliquerImagesBoutons(bool repaint)
{
    if (m_images.size() < 2)
        return;
    // A toolbar entry shows the picture of its number ("ImageIndex") from the list of its size.
    const bool petites = options().AfficherPetitesIcones;
    const TListeImages &liste = m_images[petites ? 0 : 1];
    m_ui->ToolBarPrinc->setIconSize(liste.taille);
    const auto icone = [&liste](const QObject *o, QIcon &out) {
        const QVariant v = o->property("ImageIndex");
        const int i = v.isValid() ? v.toInt() : -1;
        if (i < 0 || i >= liste.images.size())
            return false;
        out = QIcon(QPixmap::fromImage(liste.images[i]));
        return true;
    };
    for (QAction *a : m_ui->ToolBarPrinc->actions())
        if (QIcon i; icone(a, i))
            a->setIcon(i);
    for (QToolButton *b : m_ui->ToolBarPrinc->findChildren<QToolButton *>())
        if (QIcon i; icone(b, i))
            b->setIcon(i);
    if (repaint) {
        update();
        m_ui->BarreServeur->update();
    }
}

// Fills a submenu with one entry per real server, each running `action` on the server's code.
void FormVostrel::remplirMenuServeurs(QMenu *menu, const std::function<void(int)> &action)
{
    menu->clear();
    for (int i = 0; i < m_MonServeur->NbServeur(); ++i) {
        const TUnServeur *s = m_MonServeur->ServeurSelonIndex(i);
        if (!serveurReel(s))
            continue;
        QAction *a = menu->addAction(libelleServeur(*s));
        a->setData(s->Code);
        connect(a, &QAction::triggered, this, [action, code = s->Code] { action(code); });
    }
    menu->setEnabled(!menu->isEmpty());
}

void FormVostrel::ordreForums()
{
    bool accepte = false;
    TFormChoixOrdreForums::executer(this, m_ctx, *m_MonServeur, &accepte);
    if (accepte)
        apresChangementForums();
}

void FormVostrel::occupation()
{
    TFormOccupation::executer(this, m_ctx, *m_MonServeur);
}

} // namespace vostrel
