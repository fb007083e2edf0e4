// What the HTML view shows for the selected message (fixed pages, the article in the chosen body,
// the picture page), the history with back and forward, and the walks to the next unread message,
// across forums when this one has none left.
#include "shell/FormVostrel.h"

#include "display/FrameAffiche.h"
#include "display/FrameArbreMessage.h"
#include "display/FrameWeb.h"
#include "display/page/AffichageArticle.h"
#include "display/page/HistoriqueNavigation.h"
#include "display/mime/MonMimeDecode.h"
#include "plugins/Plugins.h"
#include "shell/Log.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "shell/ResourceString.h"
#include "store/LibelleServeur.h"
#include "store/DossiersLocaux.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTreeView>

namespace vostrel {

void FormVostrel::AfficherPageFixe(int index)
{
    const QString page = m_affichage->pageFixe(index);
    if (!page.isEmpty())
        m_FrameAffiche1->AfficherPage(page);
}

QString FormVostrel::PageCourante() const
{
    if (TFrameWeb *web = m_FrameAffiche1 ? m_FrameAffiche1->FrameWeb() : nullptr; web && !web->pageCourante().isEmpty())
        return web->pageCourante();
    return m_affichage->pageCourante();
}

void FormVostrel::Afficher(int genre)
{
    static const int fixes[] = {pfInfo, pfVide, pfSupprime, -1, pfEnCours};
    if (genre != 3) {
        if (genre >= 0 && genre <= 4)
            AfficherPageFixe(fixes[genre]);
        return;
    }
    if (options().AfficherPageRienAvantDecodage)
        AfficherPageFixe(pfRien);
    log(QStringLiteral("Afficher"), QStringLiteral("DecodeStream"));
    try {
        TUnMessageMem *m = m_MonForum->MessageSelonNumero(m_shownMessage);
        if (m && m->Taille == 0)
            m->Taille = int(m_flux.size());
        m_affichage->Decoder(m_flux, m);
        Reafficher(false, true);
    } catch (const std::exception &e) {
        // The previous page stays.
        if (m_ctx.log)
            m_ctx.log->logException(QString::fromUtf8(e.what()), objectName(), QStringLiteral("Afficher"));
    }
    m_FrameAffiche1->ChangeMessage = true;
}

void FormVostrel::Reafficher(bool forcerHtml, bool nouvelAffichage)
{
    log(QStringLiteral("Reafficher"), QStringLiteral("Affichage message"));
    if (!m_FrameAffiche1 || !m_affichage->aUnArticle())
        return;
    m_FrameAffiche1->setFormat(QString());
    TAffichageArticle::TLimites limites;
    const Options &o = options();
    if (o.AffichageImage == 1) {
        QWidget *web = m_FrameAffiche1->zone(2);
        const TFrameWeb *frame = m_FrameAffiche1->FrameWeb();
        if (web) {
            limites.largeur = qMax(1, web->width() - 20);
            limites.hauteur = qMax(1, web->height() - (frame ? frame->epaisseurDocks(Qt::Vertical) : 0));
        }
    } else if (o.AffichageImage == 2) {
        limites = {200, 200};
    }
    // The decoded bodies are for the source and outside programs, not the page: written once the
    // page is on its way to the view (a rewrite can wait on the disk for milliseconds).
    const TAffichageArticle::TResultat r
        = m_affichage->Reafficher(forcerHtml, nouvelAffichage, limites, o.UtiliserCharsetHTML, true);
    const auto corps = qScopeGuard([this] { m_affichage->EcrireCorpsDecodes(); });
    if (r.page.isEmpty())
        return;
    m_FrameAffiche1->AfficherPage(r.page, r.verifierCadres, nullptr, r.contenu);
    m_FrameAffiche1->setFormat(r.format, r.formatExplique);
}

void FormVostrel::AfficherImage(const QString &fichier)
{
    if (!m_affichage->aUnArticle())
        return;
    const QString page = m_affichage->PageImage(fichier, false, {});
    if (!page.isEmpty())
        m_FrameAffiche1->AfficherPage(page);
}

// ---- History ----

void FormVostrel::RetourArriere()
{
    TFrameArbreMessage *liste = listeMessages();
    if (!liste)
        return;
    const int cible = m_historique->Arriere([liste](int n) { return liste->modele().indexDe(n).isValid(); });
    if (cible > 0)
        liste->selectionner(cible);
}

void FormVostrel::RetourAvant()
{
    TFrameArbreMessage *liste = listeMessages();
    if (!liste)
        return;
    const int cible = m_historique->Avant([liste](int n) { return liste->modele().indexDe(n).isValid(); });
    if (cible > 0)
        liste->selectionner(cible);
}

bool FormVostrel::PeutRetourArriere() const
{
    return m_historique->PeutArriere();
}

bool FormVostrel::PeutRetourAvant() const
{
    return m_historique->PeutAvant();
}

// ---- Navigation in the list ----

// The next forum with unread or announced messages: the following forums of this server, then
// server after server by their order (wrapping), each server's forums in list order.
TUnForum *FormVostrel::forumNonLuSuivant()
{
    const TUnForum *ici = m_currentForum;
    if (!ici)
        return nullptr;
    const auto candidat = [](const TUnForum *f, int serveur) {
        return f->Serveur == serveur && f->Abonne && f->ParcoursCtrlU && f->NonLu + f->NbSynchro > 0;
    };
    int position = -1;
    for (int i = 0; i < m_MonServeur->NbForums(); ++i)
        if (m_MonServeur->Forum(i) == ici)
            position = i;
    for (int i = position + 1; position >= 0 && i < m_MonServeur->NbForums(); ++i)
        if (candidat(m_MonServeur->Forum(i), ici->Serveur))
            return m_MonServeur->Forum(i);
    QList<const TUnServeur *> serveurs;
    for (int i = 0; i < m_MonServeur->NbServeur(); ++i) {
        const TUnServeur *s = m_MonServeur->ServeurSelonIndex(i);
        if (s && s->VraiServeur && s->Code > 0 && s->Code < TDossiersLocaux::kServeurMessages)
            serveurs << s;
    }
    std::stable_sort(serveurs.begin(), serveurs.end(), [](const TUnServeur *a, const TUnServeur *b) { return a->Ordre < b->Ordre; });
    qsizetype k = 0;
    while (k < serveurs.size() && serveurs.at(k)->Code != ici->Serveur)
        ++k;
    for (qsizetype n = 1; n <= serveurs.size(); ++n) {
        const TUnServeur *s = serveurs.at((k + n) % serveurs.size());
        for (int i = 0; i < m_MonServeur->NbForums(); ++i)
            if (TUnForum *f = m_MonServeur->Forum(i); f != ici && candidat(f, s->Code))
                return f;
    }
    return nullptr;
}

bool FormVostrel::TrouveNonLu(bool sauterLus, bool depuisDebut, bool seulementNonLus, bool autreForum)
{
    TFrameArbreMessage *liste = listeMessages();
    if (!liste || closing())
        return false;
    if (QApplication::activeWindow() == this && options().SelectionMessageNonLu)
        liste->vue()->setFocus();
    if (liste->NextUnread(sauterLus, depuisDebut, seulementNonLus))
        return true;
    if (!sauterLus)
        return false;
    if (!depuisDebut && m_currentForum && m_MonForum->NbNonLu() > 0)
        return liste->NextUnread(sauterLus, true, seulementNonLus);
    if (depuisDebut || !autreForum)
        return false;
    TUnForum *f = forumNonLuSuivant();
    if (!f)
        return false;
    if (options().ConfirmerChangementForum && m_ctx.asker) {
        const TUnServeur *s = m_MonServeur->ServeurSelonCode(f->Serveur);
        const QString serveur = s ? libelleServeur(*s) : QString();
        const QString question = rsf("[princ50]Il n'y a plus de message non lu sur ce forum.\r\nAllez au prochain forum avec des "
                                     "messages non lu ?\r\n(forum = %s)\r\n(serveur = %s)",
                                     {f->Nom, serveur});
        if (m_ctx.asker->question(question) != Answer::Yes)
            return false;
    }
    SelectionneForum(f, 3);
    return m_currentForum == f;
}

void FormVostrel::MessageSuivant()
{
    TrouveNonLu(true, false, false);
}

void FormVostrel::MessagePrecedent()
{
    TFrameArbreMessage *liste = listeMessages();
    if (!liste)
        return;
    // The row above in visible order: inside an open conversation, or the previous root.
    const QModelIndex precedent = liste->vue()->indexAbove(liste->vue()->currentIndex());
    if (precedent.isValid()) {
        liste->vue()->setCurrentIndex(precedent);
        liste->vue()->scrollTo(precedent);
    }
}

void FormVostrel::ConversationSuivante()
{
    TFrameArbreMessage *liste = listeMessages();
    if (!liste)
        return;
    TModeleArbreMessage &md = liste->modele();
    const QModelIndex racine = md.racineDe(liste->vue()->currentIndex());
    const QModelIndex suivante = racine.isValid() ? md.index(racine.row() + 1, 0) : md.index(0, 0);
    if (suivante.isValid()) {
        liste->vue()->setCurrentIndex(suivante);
        liste->vue()->scrollTo(suivante);
    }
}

bool FormVostrel::PeutAfficherPere() const
{
    const TFrameArbreMessage *liste = listeMessages();
    const TUnMessageMem *m = liste ? liste->messageSelectionne() : nullptr;
    return m && m->Pere > 0;
}

void FormVostrel::AfficherPere()
{
    TFrameArbreMessage *liste = listeMessages();
    const TUnMessageMem *m = liste ? liste->messageSelectionne() : nullptr;
    if (!m || m->Pere <= 0)
        return;
    if (!liste->selectionner(m->Pere))
        AfficherPageFixe(pfRien);
}

void FormVostrel::FermerBranche()
{
    TFrameArbreMessage *liste = listeMessages();
    if (!liste)
        return;
    const QModelIndex racine = liste->modele().racineDe(liste->vue()->currentIndex());
    if (!racine.isValid())
        return;
    liste->vue()->collapse(racine);
    liste->vue()->setCurrentIndex(racine);
}

} // namespace vostrel
