// Services of the main window for the other parts: opening news URLs, the own-message test,
// the automatic save, marking the shown message read, help, throttled pumping, the global font.
#include "shell/Adresses.h"
#include "compose/ArticleSortant.h"
#include "plugins/Plugins.h"
#include "shell/FormVostrel.h"

#include "display/charset/EncodageDecodage.h"
#include "rules/OwnMessage.h"
#include "display/FrameAffiche.h"
#include "shell/ComposantEnAttente.h"
#include "shell/ConfigStore.h"
#include "shell/FormBase.h"
#include "shell/Log.h"
#include "shell/NewsUrl.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "shell/ResourceString.h"
#include "store/DossiersLocaux.h"
#include "store/MonForum.h"
#include "store/MonServeur.h"
#include "ui_FormVostrel.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <climits>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QToolBar>

namespace vostrel {

namespace {

QString orUnspecified(const QString &s)
{
    return s.isEmpty() ? QStringLiteral("non spécifié") : s;
}

// The other spellings of a host name under which the same server may be registered.
QStringList addressVariants(const QString &host)
{
    QStringList v;
    for (const QString &prefix : {QStringLiteral("news."), QStringLiteral("www.")}) {
        if (host.startsWith(prefix))
            v << host.mid(prefix.size());
        else
            v << prefix + host;
    }
    return v;
}

} // namespace

bool FormVostrel::OpenNewsURL(const QString &url, bool createMode, bool messageMode, bool searchOtherForums)
{
    log(QStringLiteral("OpenNewsURL"), url);
    const NewsUrlParse parsed = parseNewsUrl(url, messageMode);
    if (!parsed.ok) {
        // Refused before anything is looked up or sent; the reason as plain text.
        if (m_ctx.notifier)
            m_ctx.notifier->warning(parsed.error);
        return false;
    }
    const NewsUrl &u = parsed.url;
    QString shownUrl = url.trimmed();
    const QString header = rsf("[princ60]URL = \"%s\"\r\nServeur = %s\r\nForum = %s\r\nMessage = %s",
                               {shownUrl, orUnspecified(u.server), orUnspecified(u.forum), orUnspecified(u.messageId)})
        + QStringLiteral("\r\n");
    Asker *asker = m_ctx.asker;
    auto ask = [asker](const QString &text) { return asker && asker->question(text) == Answer::Yes; };

    int serveur = 0;
    bool created = false;
    if (u.hasServer()) {
        bool stop = false;
        serveur = serveurPourUrl(u, header, createMode, stop, created);
        if (stop)
            return serveur > 0;
    } else if (const TUnForum *f = forumCourantOuPremier()) {
        serveur = f->Serveur;
    }
    if (serveur <= 0) {
        if (m_ctx.notifier)
            m_ctx.notifier->warning(header + rs("[url06]Aucun serveur n'est défini pour ouvrir cette adresse."));
        return false;
    }

    if (!u.forum.isEmpty()) {
        TUnForum *f = m_MonServeur->ForumSelonNom(serveur, u.forum, false);
        if (f && f->Abonne && f == m_currentForum) {
            if (m_ctx.notifier)
                m_ctx.notifier->warning(rs("[princ65]Vous êtes déja sur ce forum :-)"));
        } else if (f && f->Abonne) {
            if (!createMode && !ask(header + rsf("[princ66]Aller sur le forum %s ?", {u.forum}))) {
                if (m_ctx.notifier)
                    m_ctx.notifier->beep();
                return false;
            }
            OuvrirForum(f->Numero);
        } else {
            // The creation of the server was already agreed together with this forum.
            if (!created && !ask(header + rsf("[princ64]Vous n'êtes pas abonnés au forum %s. Voulez-vous vous abonner ?", {u.forum})))
                return false;
            f = f ? (m_MonServeur->Abonner(f->Numero, true) ? f : nullptr) : m_MonServeur->CreerForum(serveur, u.forum);
            if (!f)
                return false;
            m_MonServeur->enregistrer();
            ConstruireBarreServeur();
            OuvrirForum(f->Numero);
        }
        if (u.article > 0 && m_currentForum == f) {
            if (TUnMessageMem *m = m_MonForum->MessageSelonNumero(int(qMin<qint64>(u.article, INT_MAX))))
                m_FrameAffiche1->SelectionnerMessage(m->Numero);
        }
        return true;
    }

    if (!u.messageId.isEmpty()) {
        const TUnForum *envoyes = m_dossiers->Envoyes();
        if (m_currentForum && m_currentForum != envoyes) {
            if (TUnMessageMem *m = m_MonForum->MessageSelonID(u.messageId.toUtf8())) {
                m_FrameAffiche1->SelectionnerMessage(m->Numero);
                return true;
            }
            if (searchOtherForums) {
                log(QStringLiteral("OpenNewsURL"), QStringLiteral("Recherche dans les autres forums : ") + u.messageId);
                m_FrameAffiche1->RechercherAutresForums(u.messageId);
                return true;
            }
        }
    }
    return false;
}

TUnForum *FormVostrel::forumCourantOuPremier() const
{
    if (m_currentForum && m_currentForum->Serveur > 0 && m_currentForum->Serveur < TDossiersLocaux::kServeurMessages)
        return m_currentForum;
    // With no forum on screen, the first subscribed forum of a real server stands for "the
    // current server".
    for (int i = 0; i < m_MonServeur->NbForums(); ++i) {
        TUnForum *f = m_MonServeur->Forum(i);
        if (f->Abonne && f->Serveur > 0 && f->Serveur < TDossiersLocaux::kServeurMessages)
            return f;
    }
    return nullptr;
}

int FormVostrel::serveurPourUrl(const NewsUrl &u, const QString &header, bool createMode, bool &stop, bool &created)
{
    stop = false;
    created = false;
    Asker *asker = m_ctx.asker;
    auto ask = [asker](const QString &text) { return asker && asker->question(text) == Answer::Yes; };
    if (const TUnServeur *s = m_MonServeur->ServeurSelonAdresse(u.server); s && s->VraiServeur)
        return s->Code;
    for (const QString &variant : addressVariants(u.server)) {
        const TUnServeur *s = m_MonServeur->ServeurSelonAdresse(variant);
        if (s && s->VraiServeur
            && ask(header + rsf("[princ61]Utilisez le serveur \"%s\" à la place du serveur \"%s\" ?", {s->Adresse, u.server})))
            return s->Code;
    }
    const QString question = createMode
        ? rsf("[princ62]Le serveur \"%s\" va être créé,\r\net le forum \"%s\" va être ouvert.\r\nContinuer ?", {u.server, u.forum})
        : rsf("[princ63]Créer le serveur \"%s\" ?", {u.server});
    if (!ask(header + question)) {
        stop = true;
        return 0;
    }
    // The new server takes the user's identity from the default server and nothing else: no
    // authentication, no password, no mail settings.
    const TUnServeur &defaut = m_MonServeur->ServeurDefaut();
    TUnServeur s;
    s.Adresse = u.server;
    s.NomLocal = u.server;
    s.Port = u.portOrDefault();
    s.SSL = u.tls;
    s.Nom = defaut.Nom;
    s.Email = defaut.Email;
    s.Organisation = defaut.Organisation;
    s.ReplyTo = defaut.ReplyTo;
    s.Signature = defaut.Signature;
    s.SignatureAleatoire = defaut.SignatureAleatoire;
    s.XFace = defaut.XFace;
    s.Charsets = defaut.Charsets;
    s.CharsetToujours = defaut.CharsetToujours;
    s.EncoderFrom = defaut.EncoderFrom;
    s.LoginRequis = false;
    const TUnServeur *cree = m_MonServeur->EnregistrerServeur(m_MonServeur->NouveauCodeServeur(), s, false);
    if (!cree) {
        stop = true;
        return 0;
    }
    created = true;
    log(QStringLiteral("OpenNewsURL"), QStringLiteral("Serveur créé : ") + cree->Adresse);
    m_MonServeur->enregistrer();
    ConstruireBarreServeur();
    if (!createMode)
        stop = true;
    return cree->Code;
}

bool FormVostrel::IsOwnMessage(const QString &from)
{
    const TUnForum *f = m_currentForum;
    OwnIdentity me;
    if (f && f->IdentitePropre) {
        me.name = f->NomUtilisateur;
        me.address = f->Email;
    } else {
        const int serveur = f ? f->Serveur : -1;
        me.name = m_MonServeur->InformationServeur(serveur, 0);
        me.address = m_MonServeur->InformationServeur(serveur, 2);
    }
    return vostrel::IsOwnMessage(from, me, &SplitAddress,
                                 [this](const QString &h) { return m_EncodageDecodage1->DecodeHeader(h); });
}

void FormVostrel::AutoSave()
{
    const int minutes = options().FrequenceSauvegarde;
    TUnForum *f = m_currentForum;
    if (minutes <= 0 || !f || closing())
        return;
    // Once per interval, counted from the opening or the last save.
    if (m_lastSave.isValid() && m_lastSave.secsTo(m_ctx.now()) < qint64(minutes) * 60)
        return;
    const QString previous = statusText(1);
    SetStatus(1, rs("[princ112]Sauvegarde automatique ..."));
    log(QStringLiteral("SauvegardeAutomatique"), QStringLiteral("Sauvegarde automatique du forum (%1)").arg(f->Numero));
    f->DernierMessageLocal = qMax(f->DernierMessageLocal, m_MonForum->DernierNumMessage());
    m_MonForum->GarderCouleurSynchro = options().GarderCouleurSynchro;
    m_MonForum->Fermer(false, true);
    m_MonServeur->enregistrer(false, true);
    m_lastSave = m_ctx.now();
    SetStatus(1, previous);
}

void FormVostrel::MarkShownMessageRead(TUnMessageMem *message)
{
    if (!message || closing())
        return;
    const int delay = options().TempoMarqueLu;
    if (delay <= 0) {
        m_MonForum->MarquerLu(message, true);
        if (m_currentForum)
            m_currentForum->NonLu = m_MonForum->NbNonLu();
        RefreshTitle();
        return;
    }
    m_markReadTag = message->Numero;
    m_TimerMarquerLu->start(delay);
}

void FormVostrel::onTimerMarquerLu()
{
    m_TimerMarquerLu->stop();
    if (closing())
        return;
    const int tag = std::exchange(m_markReadTag, 0);
    if (tag <= 0 || m_shownMessage <= 0)
        return;
    if (TUnMessageMem *m = m_MonForum->MessageSelonNumero(tag)) {
        m_MonForum->MarquerLu(m, true);
        m_FrameAffiche1->RafraichirMessage(tag);
        if (m_currentForum)
            m_currentForum->NonLu = m_MonForum->NbNonLu();
        RefreshTitle();
    }
}

QString FormVostrel::helpFile() const
{
    const QString root = m_ctx.folders.installRoot;
    const QString code = m_ctx.languageCode;
    if (!code.isEmpty() && code != u"fr") {
        const QString translated = root + QStringLiteral("vostrel-") + code + QStringLiteral(".chm");
        if (QFileInfo::exists(translated))
            return translated;
    }
    const QString file = root + QStringLiteral("vostrel.chm");
    return QFileInfo::exists(file) ? file : QString();
}

bool FormVostrel::aideDisponible() const
{
    // A plug-in is asked only when there is no help file of our own.
    return m_modeAide > 0 && (!helpFile().isEmpty() || (m_Plugins && m_Plugins->AideDisponible()));
}

bool FormVostrel::ShowHelp(int topic)
{
    log(QStringLiteral("Aide"), QStringLiteral("Sujet %1").arg(topic));
    if (m_Plugins && m_Plugins->AideID(topic))
        return true;
    const QString file = helpFile();
    if (file.isEmpty()) {
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
        return false;
    }
    // A help viewer named in the expert options gets the topic and the file as the system's own
    // viewer does ("-mapid" topic file); otherwise the desktop opens the file, which has no way to
    // take a topic. An argument list either way, never a shell.
    const QString viewer = m_ctx.config ? m_ctx.config->readString(QStringLiteral("Plus"), QStringLiteral("AideVisionneuse"), QString())
                                        : QString();
    if (!viewer.trimmed().isEmpty())
        return m_hooks.startDetached(viewer.trimmed(), {QStringLiteral("-mapid"), QString::number(topic), file});
    return m_hooks.startDetached(QStringLiteral("xdg-open"), {file});
}

int FormVostrel::numeroICQAffiche() const
{
    return m_shownMessage > 0 ? entetes::valeur(m_flux, "X-ICQ", true).toInt() : 0;
}

void FormVostrel::commandeICQ()
{
    if (!m_currentForum)
        return;
    int numero = numeroICQAffiche();
    // The user's own number is not a contact.
    if (numero == m_MonServeur->ServeurDefaut().NumeroICQ)
        numero = 0;
    if (m_Plugins && m_Plugins->ICQ(m_Plugins->FenetrePrincipale, numero))
        return;
    // No client of our own on this system: the one the user named, with the number as its argument.
    const QString client = m_ctx.config ? m_ctx.config->readString(QStringLiteral("Plus"), QStringLiteral("ProgrammeICQ"), QString())
                                        : QString();
    if (client.trimmed().isEmpty() || numero <= 0 || !m_hooks.startDetached(client.trimmed(), {QString::number(numero)}))
        if (m_ctx.notifier)
            m_ctx.notifier->beep();
}

int FormVostrel::helpContext(const QWidget *control)
{
    // The control's own context, else that of the nearest parent that has one or is a window.
    for (const QWidget *w = control; w; w = w->parentWidget()) {
        const int context = w->property(kHelpContext).toInt();
        if (context > 0 || w->isWindow())
            return context;
    }
    return 0;
}

bool FormVostrel::ShowHelpFor(const QWidget *control)
{
    return ShowHelp(helpContext(control ? control : this));
}

// ---- Keyboard and dropped files ----

bool FormVostrel::routerTouche(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (event->type() == QEvent::KeyPress) {
        m_affichageModifie = true;
        if (m_raccourciPris != 0 && key->keyCombination().toCombined() == m_raccourciPris) {
            m_raccourciPris = 0;
            return true;  // the plug-in took it when it was offered as a shortcut
        }
        return false;
    }
    // Shortcuts go to the plug-ins first, while this window's commands are live (it is active).
    if (event->type() != QEvent::ShortcutOverride || !OffrirRaccourci || !isActiveWindow() || widget != QApplication::focusWidget())
        return false;
    switch (key->key()) {
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
        return false;  // a modifier alone is not a shortcut yet
    default:
        break;
    }
    const bool modifie = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    const bool fonction = key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35;
    if ((!modifie && !fonction) || key->key() == Qt::Key_Tab || key->key() == Qt::Key_F1)
        return false;
    if (!OffrirRaccourci(key->keyCombination()))
        return false;
    event->accept();
    m_raccourciPris = key->keyCombination().toCombined();
    return true;
}

void FormVostrel::ajouterFenetreComposition(QWidget *fenetre, std::function<void(const QStringList &)> joindre)
{
    m_compositions.removeIf([](const FenetreComposition &c) { return !c.fenetre; });
    m_compositions.append({fenetre, std::move(joindre)});
}

bool FormVostrel::DeposerFichiers(const QPoint &global, const QStringList &fichiers)
{
    // The most recent composition window first: it is the one on top.
    for (qsizetype i = m_compositions.size() - 1; i >= 0; --i) {
        const FenetreComposition &c = m_compositions[i];
        if (c.fenetre && c.fenetre->isVisible() && c.fenetre->frameGeometry().contains(global) && c.joindre) {
            c.joindre(fichiers);
            return true;
        }
    }
    if (m_ctx.notifier)
        m_ctx.notifier->beep();
    return false;
}

void FormVostrel::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void FormVostrel::dropEvent(QDropEvent *event)
{
    QStringList fichiers;
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile())
            fichiers << url.toLocalFile();
    if (fichiers.isEmpty())
        return;
    event->acceptProposedAction();
    DeposerFichiers(mapToGlobal(event->position().toPoint()), fichiers);
}

bool FormVostrel::ProcessMessagesThrottled(bool force)
{
    if (m_pumping)
        return false;  // a pump is already running further up the stack
    if (!force && m_lastPump.isValid() && m_lastPump.elapsed() < 500)
        return false;
    m_lastPump.start();
    m_pumping = true;
    QThread::yieldCurrentThread();
    QCoreApplication::processEvents();
    m_pumping = false;
    return true;
}

void FormVostrel::appliquerFonteGlobale()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *main = qobject_cast<FormBaseMainWindow *>(w))
            main->formBase().applyFont();
        else if (auto *dialog = qobject_cast<FormBaseDialog *>(w))
            dialog->formBase().applyFont();
    }
    m_ui->ToolBarPrinc->adjustSize();
    m_ui->BarreServeur->adjustSize();
}

} // namespace vostrel
