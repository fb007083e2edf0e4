/*
 * Turns a raw article into composition state and that state back into encoded articles.
 * TArticleSource::lire decodes bytes into header pairs, text lines, HTML and extracted files.
 * TComposition::Ouvrir or OuvrirMailto clears the state through reinitialiser, then fills
 * destination, subject, references and a quoted body using the free functions of the composition
 * namespace. Envoyer runs Verifier, builds the body once with lignesEnvoyees, and calls
 * encoderPasse for the newsgroup pass and then the mail pass; each pass encodes with
 * EncoderArticle and hands the bytes to the send queue. Plugins act through callbacks set by
 * brancherPlugins, and reglages.flowed is changed only for the length of one Envoyer call.
 */
#include "compose/Composition.h"

#include "plugins/CrochetsPlugins.h"
#include "shell/Adresses.h"

#include "compose/CancelLock.h"
#include "compose/EntetesPlus.h"
#include "compose/MonEnvoiBis.h"
#include "compose/Signatures.h"
#include "display/charset/EncodageDecodage.h"
#include "display/mime/MonMimeDecode.h"
#include "display/page/QuotePrefix.h"
#include "shell/Notifier.h"
#include "shell/Options.h"
#include "shell/ResourceString.h"
#include "store/MonServeur.h"
#include "store/UnMessageMem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

namespace vostrel {

// Widths are clamped to 50..200 and the References length to 400..998; every other option is
// copied as is. Example: NbCaractereLigne 30 gives largeur 50, and LongueurMaxiReference 2000
// gives 998.
TReglagesComposition TReglagesComposition::depuis(const Options &o)
{
    TReglagesComposition r;
    r.largeur = std::clamp(o.NbCaractereLigne, 50, 200);
    r.largeurCitation = std::clamp(o.NbCaractereLigneQuote, 50, 200);
    r.flowed = o.EnvoiFormatFlowed;
    r.longueurMaxiReference = std::clamp(o.LongueurMaxiReference, 400, 998);
    r.enteteTropGrosse = o.EnteteTropGrosse;
    r.pasQuoterLigneVide = o.PasQuoterLigneVide;
    r.supprimerQuotageReponse = o.SupprimerQuotageReponse;
    r.styleFormatage = o.StyleFormatage;
    r.focusMessage = o.FocusMessage;
    r.reformater = o.Reformater;
    r.confirmerEnvoi = o.ConfirmerEnvoi;
    r.confirmerVide = o.ConfirmerVide;
    r.confirmerDestination = o.ConfirmerDestination;
    r.confirmerTropForum = o.ConfirmerTropForum;
    r.confirmerAnnulation = o.ConfirmerAnnulationComposition;
    r.pasSignatureHtml = o.PasSignatureHTML;
    r.dicoAvantEnvoi = o.DicoAvantEnvoi;
    return r;
}

// --- Source article. ---

QString TArticleSource::entete(QStringView nom) const
{
    // Case-insensitive linear search where the first matching header wins. An absent header and an
    // empty one both give an empty string, so callers use aEntete when that difference matters.
    for (const auto &e : entetes)
        if (e.first.compare(nom, Qt::CaseInsensitive) == 0)
            return e.second;
    return {};
}

bool TArticleSource::aEntete(QStringView nom) const
{
    for (const auto &e : entetes)
        if (e.first.compare(nom, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Attachments are written to disk only when dossierFichiers is non-empty; otherwise the decoder
// ignores them. The folder is joined to file names with plain concatenation, so it must end with a
// separator.
TArticleSource TArticleSource::lire(const QByteArray &article, TEncodageDecodage &charsets, const QString &dossierFichiers)
{
    TArticleSource s;
    TMonMimeDecode dec;
    dec.EncodageDecodage = &charsets;
    dec.IgnorePJ = dossierFichiers.isEmpty();
    if (!dossierFichiers.isEmpty()) {
        QDir().mkpath(dossierFichiers);
        // Sets the destination folder again each time the decoder reports the start of a header.
        // Capturing by reference holds because dec and dossierFichiers both outlive the decoding
        // call.
        QObject::connect(&dec, &TMonMimeDecode::OnHeaderBegin, &dec, [&] { dec.RepDestination = dossierFichiers; });
    }
    // The decoder is reset before the single DecodeBytes call, so HeaderLines and the part lists
    // describe only this article.
    dec.Reset();
    dec.DecodeBytes(article);
    for (const QByteArray &l : dec.HeaderLines()) {
        // Splits at the first colon. A line whose colon is at position 0, or that has no colon,
        // has no name and is skipped.
        const qsizetype c = l.indexOf(':');
        if (c <= 0)
            continue;
        s.entetes.append({QString::fromLatin1(l.left(c)).trimmed(), charsets.DecodeHeader(l.mid(c + 1).trimmed())});
    }
    // Lines of a part with no declared charset go through the system decoding instead of
    // DecodeText.
    const auto texte = [&](const QByteArray &b, const QString &cs) {
        return cs.isEmpty() ? charsets.SystemDecode(b) : charsets.DecodeText(b, cs);
    };
    // aTexte is true as soon as the plain part has any line, even a blank one. corpsCite relies on
    // it to tell "no text part" from "empty text".
    s.aTexte = !dec.MessagePlain.isEmpty();
    for (const QByteArray &l : dec.MessagePlain)
        s.texte << texte(l, dec.CharsetPlain);
    // Only the format parameter "flowed", in any case, marks the text as flowed; delSp is taken
    // from the decoder as is.
    s.flowed = dec.FormatPlain.compare(QStringLiteral("flowed"), Qt::CaseInsensitive) == 0;
    s.delSp = dec.DelSP;
    QStringList html;
    for (const QByteArray &l : dec.MessageHtml)
        html << texte(l, dec.CharsetHtml);
    s.html = html.join(QStringLiteral("\r\n"));
    // Only the files the decoder wrote for this composition, under their safe names; the HTML
    // points at the copies of its own pictures (cid: references), nothing else.
    if (!dossierFichiers.isEmpty())
        for (const TMemoAttachement &a : dec.ListeAttachement) {
            // Keeps only files that really exist in the folder after decoding, under the name
            // SafeBaseName gives. A name it rejects (empty) or a file that was never written adds
            // nothing.
            const QString nom = TMonMimeDecode::SafeBaseName(a.Fichier);
            if (nom.isEmpty() || !QFileInfo(dossierFichiers + nom).isFile())
                continue;
            s.fichiers << dossierFichiers + nom;
            // Replaces only the exact quoted form "cid:ID", case-insensitively, with the escaped
            // local path in quotes. Example: src="cid:a1" becomes src="/tmp/c/pic.png" when that
            // part has Content-ID a1 and was saved as pic.png.
            if (!a.ContentId.isEmpty())
                s.html.replace(QStringLiteral("\"cid:") + a.ContentId + u'"',
                               u'"' + QString(dossierFichiers + nom).toHtmlEscaped() + u'"', Qt::CaseInsensitive);
        }
    // The decoded Subject as read; Ouvrir uses it unchanged for a supersedes.
    s.sujetStocke = s.entete(u"Subject");
    return s;
}

// --- Rules. ---

namespace composition {

// Strips CR, LF and NUL so a value cannot break into extra header lines. Example: "a\r\nb" becomes
// "ab". Tabs and other characters stay.
QString sansControle(QString v)
{
    v.remove(u'\r');
    v.remove(u'\n');
    v.remove(QChar(u'\0'));
    return v;
}

QStringList lignesDe(const QString &texte)
{
    // CRLF comes first in the alternation, so it counts as one break. Empty text gives one empty
    // line, and a trailing break gives a trailing empty element.
    static const QRegularExpression kFin(QStringLiteral("\r\n|\n|\r"));
    return texte.split(kFin);
}

QString sujetReponse(const QString &sujetDecode, const TEncodageDecodage &charsets)
{
    // A leading "re:" or "fw:" in any case is replaced by "Re:", keeping the spacing that followed
    // it. Example: "RE:  x" gives "Re:  x", "fw:x" gives "Re: x", and "Fwd: x" gives "Re: Fwd: x".
    QString s = sansControle(sujetDecode);
    const QString tete = s.left(3).toLower();
    if (tete == QStringLiteral("re:") || tete == QStringLiteral("fw:")) {
        s = s.mid(3);
        s = (s.startsWith(u' ') ? QStringLiteral("Re:") : QStringLiteral("Re: ")) + s;
    } else {
        s = QStringLiteral("Re: ") + s;
    }
    return charsets.NormaliseSubject(s, false, false);
}

QString sujetTransfert(const QString &sujetDecode, const TEncodageDecodage &charsets)
{
    // The "Fw: " prefix is added after normalising the cleaned subject, so it always starts the
    // result.
    return QStringLiteral("Fw: ") + charsets.NormaliseSubject(sansControle(sujetDecode), true, true);
}

// Keeps the whole list when it is shorter than maxi-12. Otherwise it keeps the first ID, three
// spaces and a tail that starts at an ID boundary. Example: maxi 400, 1000 characters, first '>'
// at 30: tete is 34 long, depuis = 34+1000-385 = 649, and the result has at most 34+351 = 385
// characters. With no '>' it cuts at maxi-14; with no '<' after the cut it keeps only the first
// ID.
QString limiterReferences(const QString &references, int longueurMaxi)
{
    const int maxi = std::clamp(longueurMaxi, 400, 998);
    const QString r = sansControle(references).trimmed();
    if (r.size() < maxi - 12)
        return r;
    const qsizetype fin = r.indexOf(u'>');
    if (fin < 0)
        return r.left(maxi - 14).trimmed();
    const QString tete = r.left(fin + 1) + QStringLiteral("   ");
    const qsizetype depuis = tete.size() + r.size() - (maxi - 15);
    const qsizetype debut = r.indexOf(u'<', std::max<qsizetype>(depuis, fin + 1));
    if (debut < 0)
        return r.left(fin + 1);
    return QString(tete + r.mid(debut)).trimmed();
}

TCibleSuivi cibleSuivi(const QList<QPair<QString, QString>> &entetes, const QString &forumCourant)
{
    // The first non-empty Followup-To decides the destination and turns the tint blue. "poster"
    // means the author wants mail, so the destination falls back to Newsgroups or the current
    // forum. Without Followup-To, the first non-empty Newsgroups is used, and it is tinted green
    // when it differs (case-sensitively) from the current forum. The first non-empty Reply-To
    // becomes the recipient.
    TCibleSuivi c;
    QString groupes;
    bool suivi = false;
    for (const auto &e : entetes) {
        const QString nom = e.first.toLower();
        const QString v = sansControle(e.second).trimmed();
        if (nom == QStringLiteral("followup-to") && !suivi && !v.isEmpty()) {
            suivi = true;
            if (v.compare(QStringLiteral("poster"), Qt::CaseInsensitive) == 0) {
                c.auteurVeutMail = true;
            } else {
                c.destination = v;
            }
            c.teinte = TTeinte::Bleue;
        } else if (nom == QStringLiteral("newsgroups") && groupes.isEmpty()) {
            groupes = v;
        } else if (nom == QStringLiteral("reply-to") && c.destinataire.isEmpty()) {
            c.destinataire = v;
        }
    }
    if (!suivi) {
        if (!groupes.isEmpty()) {
            c.destination = groupes;
            c.teinte = groupes == forumCourant ? TTeinte::Normale : TTeinte::Verte;
        } else {
            c.destination = forumCourant;
        }
    } else if (c.auteurVeutMail) {
        c.destination = groupes.isEmpty() ? forumCourant : groupes;
    }
    return c;
}

namespace {

// Depth as the reply filter counts it: ">" marks, each optionally followed by one blank.
int profondeurFiltre(QStringView l)
{
    // Example: ">> >x" counts 3, because each '>' may be followed by at most one blank. "> >  > x"
    // counts 2, since the second run of blanks stops the scan. niveauCitation instead skips any
    // run of blanks and tabs.
    int d = 0;
    qsizetype i = 0;
    while (i < l.size() && l[i] == u'>') {
        ++d;
        ++i;
        if (i < l.size() && l[i] == u' ')
            ++i;
    }
    return d;
}

bool vide(const QString &l)
{
    // A line of whitespace only counts as empty.
    return l.trimmed().isEmpty();
}

} // namespace

// The supersedes, draft, edit and forward-without-quote modes keep lines as they are; every other
// mode prefixes them. The steps run in a fixed order: flowed rewrap, removal of trailing lines,
// rejoining of broken quotes, depth filter, then prefixing.
QStringList citer(QStringList lignes, const TParamsCitation &p)
{
    const TReglagesComposition &r = p.reglages;
    const bool copie = p.mode == mcSupersedes || p.mode == mcBrouillon || p.mode == mcEdition
                       || p.mode == mcTransfertSansCitation;
    // Rewraps only when both the source and the settings are flowed. The quote width is used for
    // every line, and only copy modes leave unquoted lines free.
    if (p.flowed && r.flowed) {
        joinFlowedLines(lignes, p.delSp, p.smileys);
        ParamsRetourLigne w;
        w.largeur = r.largeurCitation;
        w.largeurCitation = r.largeurCitation;
        w.flowed = r.flowed;
        w.nonCitesLibres = copie;
        w.pourReponse = !copie;
        couperLignes(lignes, w);
    }
    // Drafts and edits keep their trailing lines, so reopening one does not change its body.
    if (p.mode != mcBrouillon && p.mode != mcEdition)
        removeTrailingLines(lignes);
    if (!p.flowed)
        rejoinBrokenQuotes(lignes, p.smileys);
    // Drops lines quoted deeper than styleFormatage-1, along with one empty line right after a
    // dropped run, so no double gap is left. Example with styleFormatage 3: a ">>>" line is
    // dropped, and so is the empty line after it.
    if (r.supprimerQuotageReponse && r.styleFormatage > 1) {
        QStringList gardees;
        bool retire = false;
        for (const QString &l : std::as_const(lignes)) {
            if (profondeurFiltre(l) > r.styleFormatage - 1) {
                retire = true;
                continue;
            }
            if (retire && l.isEmpty()) {
                retire = false;
                continue;
            }
            retire = false;
            gardees << l;
        }
        lignes = gardees;
    }
    QStringList out;
    for (qsizetype i = 0; i < lignes.size(); ++i) {
        const QString &l = lignes[i];
        // Only an empty first line is skipped, never an empty line further down.
        if (i == 0 && l.isEmpty())
            continue;
        // These marker lines are dropped together with one empty line that directly follows them.
        if (l.startsWith(QStringLiteral("IMG_BEGIN_666")) || l.startsWith(QStringLiteral("ELSE_BEGIN_666"))) {
            if (i + 1 < lignes.size() && lignes[i + 1].isEmpty())
                ++i;
            continue;
        }
        // Prefix rules: "abc" gives "> abc", ">x" gives ">>x", and "" gives ">". With
        // pasQuoterLigneVide, a whitespace-only line becomes empty instead.
        if (copie)
            out << l;
        else if (r.pasQuoterLigneVide && vide(l))
            out << QString();
        else if (l.isEmpty() || l.startsWith(u'>'))
            out << u'>' + l;
        else
            out << QStringLiteral("> ") + l;
    }
    return out;
}

QStringList reformater(QStringList lignes, bool retourAuto, bool plus, const TReglagesComposition &r)
{
    // With auto-wrap the text is cut to the composition width, with unquoted lines left free.
    // Without it, flowed lines are joined back, with delSp off.
    if (retourAuto) {
        ParamsRetourLigne w;
        w.largeur = r.largeur;
        w.largeurCitation = r.largeurCitation;
        w.flowed = r.flowed;
        w.nonCitesLibres = true;
        couperLignes(lignes, w);
    } else {
        joinFlowedLines(lignes, false, {});
    }
    if (!plus)
        return lignes;
    // For "plus", a line starting with '>' that profondeurCitation rates at depth 0 is emptied. A
    // separator goes between consecutive quoted lines of different depths: a depth-1 line after a
    // depth-2 line gets ">" (pasQuoterLigneVide) or an empty line. avant follows every line, so an
    // unquoted line between two quoted ones adds no separator.
    QStringList out;
    int avant = 0;
    for (QString l : std::as_const(lignes)) {
        const int d = profondeurCitation(l);
        if (d == 0 && l.startsWith(u'>'))
            l.clear();
        if (d > 0 && avant > 0 && d != avant)
            out << (r.pasQuoterLigneVide ? QString(d, u'>') : QString());
        out << l;
        avant = d;
    }
    return out;
}

QStringList lignesEnvoyees(QStringList lignes, bool retourAuto, const TReglagesComposition &r)
{
    // Trailing empty lines are removed before cutting. Without auto-wrap, lines are still cut at
    // 996 characters, and the result is flowed only when both auto-wrap and the flowed setting are
    // on.
    while (!lignes.isEmpty() && lignes.last().isEmpty())
        lignes.removeLast();
    ParamsRetourLigne w;
    w.largeur = retourAuto ? r.largeur : 996;
    w.largeurCitation = retourAuto ? r.largeurCitation : 996;
    w.flowed = retourAuto && r.flowed;
    couperLignes(lignes, w);
    return lignes;
}

TMailto analyserMailto(const QString &adresse, const QString &sujet, const QString &corps)
{
    TMailto m{adresse, sujet, corps};
    // The address is parsed only when the caller gave neither subject nor body. Each value runs up
    // to the next marker or the end, and a later parameter of the same name overwrites an earlier
    // one.
    if (sujet.isEmpty() && corps.isEmpty()) {
        static const QRegularExpression kParam(QStringLiteral("[?&](subject|body)="), QRegularExpression::CaseInsensitiveOption);
        QList<QPair<qsizetype, QString>> params;
        auto it = kParam.globalMatch(adresse);
        while (it.hasNext()) {
            const auto mm = it.next();
            params.append({mm.capturedStart(), mm.captured(1).toLower()});
        }
        if (!params.isEmpty()) {
            m.adresse = adresse.left(params.first().first);
            for (qsizetype k = 0; k < params.size(); ++k) {
                // Skips the '?' or '&', the name and '='. Example:
                // "mailto:a@b?subject=Hi%20x&body=y" has its marker at 10, so debut is 10+7+2 =
                // 19, which gives subject "Hi x" and body "y".
                const qsizetype debut = params[k].first + params[k].second.size() + 2;
                const qsizetype fin = k + 1 < params.size() ? params[k + 1].first : adresse.size();
                const QString v = QUrl::fromPercentEncoding(adresse.mid(debut, fin - debut).toUtf8());
                (params[k].second == QStringLiteral("subject") ? m.sujet : m.corps) = v;
            }
        }
    }
    if (m.adresse.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive))
        m.adresse = m.adresse.mid(7);
    // The address is percent-decoded, cleaned of control characters and trimmed. The subject is
    // only cleaned, and the body keeps its line breaks.
    m.adresse = sansControle(QUrl::fromPercentEncoding(m.adresse.toUtf8())).trimmed();
    m.sujet = sansControle(m.sujet);
    return m;
}

// Example: "> >\tx" counts 2, because blanks and tabs between marks are skipped and the first
// other character stops the count.
int niveauCitation(QStringView ligne)
{
    if (!ligne.startsWith(u'>'))
        return 0;
    int n = 1;
    for (qsizetype i = 1; i < ligne.size(); ++i) {
        if (ligne[i] == u'>')
            ++n;
        else if (ligne[i] != u' ' && ligne[i] != u'\t')
            break;
    }
    return n;
}

} // namespace composition

// --- The state. ---

using namespace composition;

// Only references are kept, so the registry and charsets must outlive the composition. signatures
// may be null, and every use checks it.
TComposition::TComposition(TMonServeur &registre, TEncodageDecodage &charsets, TSignatures *signatures)
    : m_registre(registre), m_charsets(charsets), m_signatures(signatures)
{
}

QString TComposition::IdentiteManquante() const
{
    // A forum-and-mail composition is checked against the forum identity. The result is empty when
    // both name and address are set.
    const Identite &i = Genre == TGenreDestination::Email ? IdentiteMail : IdentiteForum;
    if (i.nom.trimmed().isEmpty() || i.adresse.trimmed().isEmpty())
        return rs("[princ21]Vous devez d'abord définir votre nom et email\r\n(menu Fichier\\Paramétrage ou menu "
                  "Serveur\\Propriété du serveur)");
    return {};
}

// Brings every field back to its empty state and reloads the per-forum settings. Supersedes
// survives in supersedes mode because Ouvrir sets it before calling this.
void TComposition::reinitialiser(TUnForum *forum)
{
    Brouillon = false;
    FormatHtml = false;
    Html.clear();
    Joints.clear();
    ImagesInserees.clear();
    TexteAlternatif.clear();
    FollowupTo.clear();
    Distribution.clear();
    Keywords.clear();
    Destination.clear();
    Destinataire.clear();
    XNoArchive = false;
    RetourAuto = true;
    AuteurVeutMail = false;
    TeinteDestination = TTeinte::Normale;
    References.clear();
    AutreDestination.clear();
    Texte.clear();
    Sujet.clear();
    Formulation.clear();
    Envoye = false;
    VerifieOrthographe = false;
    SourceCode = -1;
    if (Mode != mcSupersedes)
        Supersedes.clear();
    // Without a forum, the numbers become -1 and the forum name is empty.
    Forum = forum ? forum->Numero : -1;
    Serveur = forum ? forum->Serveur : -1;
    NomForumCourant = forum ? forum->Nom : QString();
    XFace = m_registre.InformationForum(forum, 4);
    ICQ = m_registre.InformationForum(forum, 5).toInt();
    IdentiteForum = {m_registre.InformationForum(forum, 0), m_registre.InformationForum(forum, 2)};
    IdentiteMail = {m_registre.InformationServeur(-1, 0), m_registre.InformationServeur(-1, 2)};
    // Extra header lines come one per line, with empty lines dropped; Ouvrir then moves
    // X-No-Archive and Distribution out of them.
    EntetesPlus = lignesDe(m_registre.InformationForum(forum, 6));
    EntetesPlus.removeAll(QString());
}

void TComposition::identiteSelonGenre()
{
    // The sender fields are overwritten only in automatic mode, from the identity of the current
    // kind.
    if (!DestinationAuto)
        return;
    const Identite &i = Genre == TGenreDestination::Email ? IdentiteMail : IdentiteForum;
    FromNom = i.nom;
    FromMail = i.adresse;
}

void TComposition::Ouvrir(int mode, TUnForum *forum, const TArticleSource *source, const QString &supersedes,
                          const QString &referencesStore, bool sourceAffichee)
{
    // Out-of-range modes are clamped to 0..6. A mode that needs a source is turned into a new
    // message when there is none.
    Mode = std::clamp(mode, 0, 6);
    if (Mode == mcSupersedes)
        Supersedes = sansControle(supersedes).trimmed();
    reinitialiser(forum);
    Genre = TGenreDestination::Forum;
    if (!source && Mode != mcNouveau)
        Mode = mcNouveau;

    if (Mode == mcNouveau) {
        Destination = NomForumCourant;
    } else {
        const TArticleSource &s = *source;
        SourceCode = s.code;
        const QString sujet = s.entete(u"Subject");
        // References: the displayed article's header, else the store's ancestors.
        const QString id = sansControle(s.entete(u"Message-ID")).trimmed();
        // simplified folds the header's whitespace and folding into single spaces.
        QString refs = sourceAffichee ? sansControle(s.entete(u"References")).simplified() : sansControle(referencesStore).simplified();
        // A reply appends the source's own ID. Example: References "<a@x>" and Message-ID "<b@x>"
        // give "<a@x> <b@x>", which is then shortened by limiterReferences.
        if (Mode == mcReponse && !id.isEmpty())
            refs = refs.isEmpty() ? id : refs + u' ' + id;
        if (Mode != mcTransfertSansCitation)
            References = limiterReferences(refs, reglages.longueurMaxiReference);
        switch (Mode) {
        case mcReponse: {
            const TCibleSuivi c = cibleSuivi(s.entetes, NomForumCourant);
            Destination = c.destination;
            TeinteDestination = c.teinte;
            AuteurVeutMail = c.auteurVeutMail;
            // The author asked for replies by e-mail: that is what the window proposes.
            if (AuteurVeutMail)
                Genre = TGenreDestination::Email;
            // Reply-To comes before From when choosing the mail recipient.
            Destinataire = c.destinataire.isEmpty() ? AddressOnly(sansControle(s.entete(u"From")))
                                                    : AddressOnly(c.destinataire);
            Sujet = sujetReponse(sujet, m_charsets);
            break;
        }
        case mcTransfert:
        case mcTransfertSansCitation:
            Sujet = sujetTransfert(sujet, m_charsets);
            TeinteDestination = TTeinte::Verte;
            break;
        default:
            Destination = sansControle(s.entete(u"Newsgroups")).trimmed();
            // A supersedes reuses the subject as stored; drafts and edits reuse the decoded
            // Subject header.
            Sujet = sansControle(Mode == mcSupersedes ? s.sujetStocke : sujet);
            break;
        }
        // Replies start fresh, but every other mode carries these headers over from the source.
        if (Mode != mcReponse) {
            FollowupTo = sansControle(s.entete(u"Followup-To")).trimmed();
            Distribution = sansControle(s.entete(u"Distribution")).trimmed();
            Keywords = sansControle(s.entete(u"Keywords")).trimmed();
            XNoArchive = s.entete(u"X-No-Archive").trimmed().startsWith(QStringLiteral("yes"), Qt::CaseInsensitive);
        }
        if (Mode == mcBrouillon || Mode == mcEdition || Mode == mcTransfert || Mode == mcTransfertSansCitation)
            Joints = s.fichiers;
        if (Mode == mcBrouillon || Mode == mcEdition) {
            QString nom, adresse;
            SplitAddress(sansControle(s.entete(u"From")), nom, adresse);
            // A draft or edit without Newsgroups was a mail. Only a draft puts its From back as
            // the identity; an edit keeps the configured one.
            if (!s.aEntete(u"Newsgroups")) {
                Genre = TGenreDestination::Email;
                Destinataire = sansControle(s.entete(u"To")).trimmed();
                AutreDestination = sansControle(s.entete(u"X-Newsgroups")).trimmed();
                if (Mode == mcBrouillon)
                    IdentiteMail = {nom, adresse};
            } else {
                AutreDestination = sansControle(s.entete(u"X-To")).trimmed();
                if (Mode == mcBrouillon)
                    IdentiteForum = {nom, adresse};
            }
        }
        // Must come after Destination is set, because corpsCite passes it to the attribution.
        Texte = corpsCite(s, forum);
        // The HTML part of a re-edit or forward; a reply starts from an empty one.
        if (Mode != mcReponse && !s.html.isEmpty()) {
            QString h = s.html;
            // Everything from the signature block on is cut off, and the closing tags are appended
            // afterwards. A forward wraps the result in a bordered blockquote.
            const qsizetype sig = h.indexOf(QStringLiteral("<PRE id=\"signature\">"), 0, Qt::CaseInsensitive);
            if (sig >= 0)
                h.truncate(sig);
            h += QStringLiteral("</BODY></HTML>");
            if (Mode == mcTransfert)
                h = QStringLiteral("\r\n<CR><BLOCKQUOTE dir=ltr style=\"PADDING-RIGHT: 0px; PADDING-LEFT: 5px; MARGIN-LEFT: "
                                   "5px; BORDER-LEFT: #000000 2px solid; MARGIN-RIGHT: 0px\">\r\n")
                    + h + QStringLiteral("\r\n</BLOCKQUOTE>");
            Html = h;
            FormatHtml = true;
        } else if (Mode != mcReponse && !s.corpsCharge) {
            Html = rs("[message19](message non chargé)");
        }
    }
    if (Mode == mcNouveau && m_signatures && m_signatures->OnFormulationPlugin) {
        // Only what the plug-ins return for no message (normally nothing): the settings' line for
        // no message ("??? a écrit" with random lines) does not open a new message.
        QString f;
        // Only a non-blank line from the plug-ins becomes both the attribution and the whole text.
        if (m_signatures->OnFormulationPlugin(nullptr, f) && !f.trimmed().isEmpty()) {
            Formulation = f;
            Texte = f;
        }
    }
    // focusMessage adds one empty line before the text, and every mode but draft and edit adds one
    // after it.
    if (reglages.focusMessage)
        Texte = QStringLiteral("\r\n") + Texte;
    if (Mode != mcBrouillon && Mode != mcEdition)
        Texte += QStringLiteral("\r\n");

    Signature = m_signatures ? m_signatures->SignatureFor(nullptr, forum) : QString();
    // The forum's X-No-Archive and Distribution lines become the fields.
    for (qsizetype i = EntetesPlus.size() - 1; i >= 0; --i) {
        const QString &l = EntetesPlus[i];
        const qsizetype c = l.indexOf(u':');
        if (c <= 0)
            continue;
        const QString nom = l.left(c).trimmed();
        const QString valeur = l.mid(c + 1).trimmed();
        if (nom.compare(QStringLiteral("X-No-Archive"), Qt::CaseInsensitive) == 0) {
            XNoArchive = valeur.startsWith(QStringLiteral("yes"), Qt::CaseInsensitive);
            EntetesPlus.removeAt(i);
        } else if (nom.compare(QStringLiteral("Distribution"), Qt::CaseInsensitive) == 0) {
            Distribution = valeur;
            EntetesPlus.removeAt(i);
        }
    }
    // Reformats with plus off, only when the setting asks for it and never for a new message.
    if (Mode != mcNouveau && reglages.reformater)
        Reformater(false);
    // Runs last because Genre may have changed to Email above.
    identiteSelonGenre();
}

QString TComposition::corpsCite(const TArticleSource &s, const TUnForum *forum)
{
    // With no text part, a loaded body gives empty text and an unloaded one gives the placeholder.
    if (!s.aTexte)
        return s.corpsCharge ? QString() : rs("[message09](message non chargé)");
    TParamsCitation p;
    p.mode = Mode;
    p.reglages = reglages;
    p.flowed = s.flowed;
    p.delSp = s.delSp;
    const QStringList lignes = citer(s.texte, p);
    QString corps;
    // A reply or forward with no quoted line gives a single space. Otherwise the body is the
    // attribution line followed by the quote.
    if (Mode == mcReponse || Mode == mcTransfert) {
        if (lignes.isEmpty())
            return QStringLiteral(" ");
        if (m_signatures) {
            // A source outside the store stands as a message made of its own header lines.
            TUnMessageMem provisoire;
            provisoire.Textes.setAll(s.entete(u"Message-ID").toUtf8(), s.entete(u"Subject").toUtf8(),
                                     s.entete(u"From").toUtf8(), s.entete(u"References").toUtf8());
            // The context points at m_messageSource, which outlives this call. A source with no
            // stored message is represented by its own Message-ID, Subject, From and References.
            m_messageSource = s.message ? *s.message : provisoire;
            TContexteBalises c;
            c.message = &m_messageSource;
            Formulation = m_signatures->AttributionFor(nullptr, forum, false, -1, c, Destination);
            corps = Formulation;
        }
    } else if (Mode == mcSupersedes) {
        // A supersedes starts with its notice line and a blank line.
        corps = rsf("[message08](supersedes %s)", {Supersedes}) + QStringLiteral("\r\n\r\n");
    }
    return corps + lignes.join(QStringLiteral("\r\n"));
}

void TComposition::OuvrirMailto(const QString &adresse, const QString &sujet, const QString &corps)
{
    // Always a new mail with no forum; reinitialiser clears everything except the mode set just
    // before it.
    const TMailto m = analyserMailto(adresse, sujet, corps);
    Mode = mcNouveau;
    reinitialiser(nullptr);
    Genre = TGenreDestination::Email;
    Destinataire = m.adresse;
    Sujet = m.sujet;
    Texte = m.corps + QStringLiteral("\r\n");
    Signature = m_signatures ? m_signatures->SignatureFor(nullptr, nullptr) : QString();
    identiteSelonGenre();
}

void TComposition::ChangerGenre(TGenreDestination genre, Asker *asker)
{
    // Leaving Email when the author asked for mail needs a Yes; any other answer keeps Email. With
    // no asker the change happens without a question.
    if (genre != TGenreDestination::Email && AuteurVeutMail && Genre == TGenreDestination::Email && asker
        && asker->question(rs("[message17]Le créateur du message a demandé une réponse par mail. Voulez-vous "
                              "cependant répondre sur le forum ?"))
               != Answer::Yes)
        genre = TGenreDestination::Email;
    Genre = genre;
    identiteSelonGenre();
}

bool TComposition::EnvoiPossible() const
{
    // A quick check with no questions asked. Mail needs an '@' in the recipient and a forum needs
    // a destination; forum-and-mail needs both.
    if (Sujet.trimmed().isEmpty())
        return false;
    if (Genre != TGenreDestination::Forum && !Destinataire.contains(u'@'))
        return false;
    if (Genre != TGenreDestination::Email && Destination.trimmed().isEmpty())
        return false;
    return true;
}

QString TComposition::Legende() const
{
    if (Genre == TGenreDestination::Email)
        return rs("[message04]Mail (Vostrel)");
    if (Mode == mcNouveau)
        return rs("[message03]Nouveau - ")
               + (NomForumCourant.isEmpty() ? rs("[message02]aucun forum") : rsf("[message01]forum %s", {NomForumCourant}));
    // Subjects over 50 characters are cut and get "...". Every mode except new and supersedes gets
    // the reply label.
    QString s = Sujet.left(50);
    if (Sujet.size() > 50)
        s += QStringLiteral("...");
    return (Mode == mcSupersedes ? rs("[message07]Supersedes - ") : rs("[message05]Réponse - ")) + rs("[message06]Sujet : ") + s;
}

void TComposition::Reformater(bool plus)
{
    // Splits, reformats and joins back with CRLF, whatever line ending the text had.
    Texte = reformater(lignesDe(Texte), RetourAuto, plus, reglages).join(QStringLiteral("\r\n"));
}

void TComposition::RemplacerFormulation(const QString &nouvelle)
{
    // The editor gives the line without its break; the body keeps the one the old line had.
    QString ligne = nouvelle;
    // Example: old "X a écrit:\r\n" and new "Y a écrit:" store and insert "Y a écrit:\r\n".
    if (Formulation.endsWith(QStringLiteral("\r\n")) && !ligne.endsWith(u'\n'))
        ligne += QStringLiteral("\r\n");
    Texte = TSignatures::remplacerFormulation(Texte, Formulation, ligne);
    Formulation = ligne;
}

TComposition::Verification TComposition::Verifier(Asker *asker)
{
    Verification v;
    // echec changes v and returns a copy, so v.choisirForum can still be set afterwards.
    const auto echec = [&v](const QString &m, Champ c) {
        v.ok = false;
        v.message = m;
        v.champ = c;
        return v;
    };
    const bool mail = Genre != TGenreDestination::Forum;
    const bool forum = Genre != TGenreDestination::Email;
    // Checks run in this order: SMTP for mail, subject, recipient, destination, forum count,
    // follow-up choice, subscription, extra headers, final confirmation. The first failure decides
    // the message and the field.
    if (mail && m_registre.InformationServeur(-1, 3).trimmed().isEmpty())
        return echec(rs("[message10]Impossible d'envoyer un mail : vous devez d'abord définir le SMTP dans "
                        "Fichier\\Paramêtrage"),
                     Champ::Aucun);
    if (Sujet.trimmed().isEmpty())
        return echec(rs("[message11]Le sujet du message est obligatoire."), Champ::Sujet);
    if (mail && Destinataire.trimmed().isEmpty())
        return echec(rs("[message13]Il faut spécifier un destinataire."), Champ::Destinataire);
    if (forum && Destination.trimmed().isEmpty())
        return echec(rs("[message12]Il faut spécifier au moins un forum."), Champ::Destination);
    if (forum) {
        // Counts comma-separated entries, so "a,b,c,d,e" gives 5 and triggers the question. A Yes
        // means the user wants to edit, which fails with an empty message.
        const int n = int(Destination.count(u',')) + 1;
        if (n >= 5 && reglages.confirmerTropForum && asker
            && asker->question(rs("[message21]Zone \"destination\" : le message comporte beaucoup de destinations (plus "
                                  "de 5). Il est conseillé d'en mettre moins.\r\nChoisissez NON pour envoyer le message "
                                  "tel quel, OUI pour le modifier."))
                   == Answer::Yes)
            return echec(QString(), Champ::Destination);
        const QStringList suivi = FollowupTo.split(u',', Qt::SkipEmptyParts);
        // Cross-posting with other than exactly one Followup-To entry asks. Any answer but Yes
        // fails and sets choisirForum.
        if (n > 1 && reglages.confirmerDestination && suivi.size() != 1 && asker
            && asker->question(rs("[message33]Ce message va être envoyé sur plusieurs forums. Il est conseillé de définir "
                                  "un seul forum de destination pour les réponses (zone \"répondre sur(forum)\").\r\nPour "
                                  "envoyer le message tel quel, cliquez sur OUI. Choisissez NON pour corriger."))
                   != Answer::Yes) {
            echec(QString(), Champ::Suivi);
            v.choisirForum = true;
            return v;
        }
        int trouve = -1;
        // Destinations are searched before follow-up groups, and the first entry giving a positive
        // number wins. ForumAbonne, when set, replaces the registry lookup.
        for (const QString &g : Destination.split(u',') + suivi) {
            const QString nom = g.trimmed();
            if (nom.isEmpty())
                continue;
            if (ForumAbonne) {
                trouve = ForumAbonne(nom);
            } else if (const TUnForum *f = m_registre.ForumSelonNom(Serveur, nom)) {
                trouve = f->Abonne ? f->Numero : -1;
            }
            if (trouve > 0)
                break;
        }
        // The subscribed forum found becomes Forum for the send. With none and no asker, the check
        // fails silently.
        if (trouve > 0) {
            Forum = trouve;
        } else if (!asker
                   || asker->question(rs("[message29]Vous n'êtes abonné à aucun des forums spécifiés dans la zone "
                                         "\"Destination\". Envoyer quand même le message ?"))
                          != Answer::Yes) {
            return echec(QString(), Champ::Destination);
        }
    }
    QString erreur;
    if (!VerifierEntetesPlus(EntetesPlus, &erreur))
        return echec(erreur, Champ::EntetesPlus);
    // Confirmation comes last, so it is asked only once every other check has passed.
    if (reglages.confirmerEnvoi && asker
        && asker->question(rs("[message24]Etes-vous sûr de vouloir envoyer ce message ?")) != Answer::Yes)
        return echec(QString(), Champ::Aucun);
    return v;
}

TComposition::Resultat TComposition::Envoyer(bool maintenant, TMonEnvoiBis *file, Asker *asker,
                                             const TOptionsEncodage &options)
{
    Resultat r;
    // ok stays false with an empty message when sending is impossible, when the spell check is
    // handed off, or when a plugin vetoes.
    if (!EnvoiPossible())
        return r;
    // The spell check is handed off once per composition; the next call goes on because
    // VerifieOrthographe is now set.
    if (reglages.dicoAvantEnvoi && maintenant && !VerifieOrthographe && OnOrthographe) {
        VerifieOrthographe = true;
        OnOrthographe(maintenant);
        return r;
    }
    const bool flowedSauve = reglages.flowed;
    if (OnFlowedPlugin)
        OnFlowedPlugin(reglages.flowed);
    // Puts back the flowed setting the plugin may have changed, on every return path of this call.
    struct Restaure {
        TReglagesComposition &reg;
        bool f;
        ~Restaure() { reg.flowed = f; }
    } restaure{reglages, flowedSauve};

    const Verification v = Verifier(asker);
    if (!v.ok) {
        r.message = v.message;
        r.champ = v.champ;
        return r;
    }
    if (OnPreparation)
        OnPreparation();

    // The body, once for both passes.
    QStringList lignes;
    QString signatureBloc = m_signatures ? m_signatures->SignatureBlock(Signature) : QString();
    if (!FormatHtml) {
        lignes = lignesEnvoyees(lignesDe(Texte), RetourAuto, reglages);
        // The signature wrapped with the send's settings (the flowed override included).
        if (!RetourAuto && m_signatures)
            signatureBloc = m_signatures->SignatureBlock(Signature);
    }
    // The veto comes after the body is built but before anything is encoded.
    if (OnVetoPlugin && !OnVetoPlugin())
        return r;
    // An HTML editor's source is never empty: its text and pictures tell.
    const bool vide = FormatHtml ? TexteAlternatif.trimmed().isEmpty() && ImagesInserees.isEmpty()
                                 : lignes.join(QString()).trimmed().isEmpty();
    if (vide && reglages.confirmerVide) {
        r.message = rs("[message23]Vous devez mettre du texte dans le corps du message :-)");
        return r;
    }
    try {
        TCustomEncodeMessage::CheckAttachments(Joints);
    } catch (const TMimeEncodeException &e) {
        r.message = e.message();
        return r;
    }
    const bool forum = Genre != TGenreDestination::Email;
    const bool mail = Genre != TGenreDestination::Forum;
    // The forum pass comes first. The mail pass is skipped when a forum composition is saved as a
    // draft, so a forum-and-mail draft is stored once.
    if (forum && !encoderPasse(false, lignes, signatureBloc, maintenant, file, options, r))
        return r;
    if (mail && !(forum && Brouillon) && !encoderPasse(true, lignes, signatureBloc, maintenant, file, options, r))
        return r;
    r.ok = true;
    // The window closes only after a send now or a draft; a deferred send leaves Envoye false.
    Envoye = maintenant || Brouillon;
    r.fermer = Envoye;
    return r;
}

void TComposition::brancherPlugins(TCrochetsPlugins &plugins)
{
    // plugins is captured by reference in every callback, so it must outlive the composition.
    m_plugins = &plugins;
    if (m_signatures) {
        m_signatures->OnSignaturePlugin = [&plugins](QString &s) { return plugins.Signature(s); };
        m_signatures->OnFormulationPlugin = [&plugins](const TUnMessageMem *m, QString &l) { return plugins.Formulation(m, l); };
    }
    OnFlowedPlugin = [&plugins](bool &flowed) { flowed = plugins.ModeFlowed(flowed); };
    OnVetoPlugin = [&plugins] { return plugins.AutoriserValidation(); };
    OnPreparation = [this, &plugins] {
        // Non-positive forum and source numbers are passed as 0.
        plugins.PreparationEnvoi(Forum > 0 ? Forum : 0, SourceCode > 0 ? SourceCode : 0, Mode == mcNouveau);
    };
}

bool TComposition::encoderPasse(bool email, const QStringList &lignes, const QString &signatureBloc, bool maintenant,
                                TMonEnvoiBis *file, const TOptionsEncodage &optionsAppelant, Resultat &r)
{
    TOptionsEncodage options = optionsAppelant;
    // Filters given by the caller are kept; the plugin ones are used only where the caller left
    // none.
    if (m_plugins) {
        if (!options.FiltreEntete)
            options.FiltreEntete = [p = m_plugins](const QByteArray &nom, QString &valeur) { p->FiltreEntete(nom, valeur); };
        if (!options.LignesPlugins)
            options.LignesPlugins = [p = m_plugins] { return p->LignesEntetePlus(); };
    }
    const TUnForum *forum = email ? nullptr : m_registre.ForumSelonNumero(Forum);
    QString liste;
    bool toujours = false;
    m_registre.Charsets(forum, liste, toujours);
    // The preferred charset list is set on the shared m_charsets at each pass, so the mail pass
    // uses the list for no forum.
    m_charsets.SetPreferred(liste);

    TDescriptionMessage d;
    d.Email = email;
    d.Brouillon = Brouillon;
    d.MailEtForum = Genre == TGenreDestination::ForumEmail;
    d.Sujet = sansControle(Sujet);
    d.NomAuteur = sansControle(FromNom);
    d.AdresseAuteur = sansControle(FromMail).trimmed();
    d.EncoderFrom = m_registre.EncoderFrom(forum);
    d.References = sansControle(References);
    d.Organisation = sansControle(m_registre.InformationForum(forum, 1));
    d.ReplyTo = sansControle(m_registre.InformationForum(forum, 7));
    d.XFace = email ? QString() : sansControle(XFace);
    d.ICQ = ICQ;
    d.LignesSupplementaires = email ? QStringList() : EntetesPlus;
    if (email) {
        d.To = sansControle(Destinataire).trimmed();
        d.AutreDestination = sansControle(Genre == TGenreDestination::ForumEmail ? Destination : AutreDestination);
    } else {
        d.Newsgroups = sansControle(Destination);
        d.FollowupTo = sansControle(FollowupTo);
        d.Distribution = sansControle(Distribution);
        d.Keywords = sansControle(Keywords);
        d.XNoArchive = XNoArchive;
        if (Mode == mcSupersedes)
            d.Supersedes = Supersedes;
        d.AutreDestination = sansControle(Genre == TGenreDestination::ForumEmail ? Destinataire : AutreDestination);
    }
    if (m_registre.EnteteDate(email ? -1 : Serveur))
        d.Date = options.Horloge ? options.Horloge() : QDateTime::currentDateTime();
    // An article protected by Cancel-Lock needs its own Message-ID, or the lock cannot be computed.
    const bool verrou = !email && options.CancelLock && options.CancelLock->valid();
    d.MessageID = m_registre.GenererMessageID(email ? -1 : Serveur, d.AdresseAuteur, verrou || email);
    d.FichiersJoint = Joints;
    d.YEncodage = CodageY;

    const QString texte = lignes.join(QStringLiteral("\r\n"));
    if (FormatHtml) {
        d.Html = Html;
        d.Texte = TexteAlternatif;
        // Only what the user inserted or the program extracted for this message; never a name
        // that came with a received article's HTML.
        d.FichiersHtmlPermis = Joints + ImagesInserees;
        // In HTML mode the text signature gets a leading CRLF, and the HTML one is made only when
        // allowed and a converter is set.
        d.SignatureTexte = Signature.isEmpty() ? QString() : QStringLiteral("\r\n") + Signature;
        if (!reglages.pasSignatureHtml && SignatureVersHtml)
            d.SignatureHtml = SignatureVersHtml(Signature);
    } else {
        d.Texte = texte;
        d.SignatureTexte = signatureBloc;
        // Plain text is flowed only with auto-wrap on and the flowed setting as it stands after
        // the plugin override.
        d.Flowed = RetourAuto && reglages.flowed;
    }
    // The first charset of the list that can carry every character.
    const EncodedText e = m_charsets.EncodeText(d.Texte + d.Html + d.SignatureTexte);
    if (!e.ok) {
        QString mauvais;
        const QString tout = d.Texte + d.Html + d.SignatureTexte;
        // Finds the first character no charset can encode. A surrogate pair is tested as one
        // character, so an emoji is reported whole.
        for (qsizetype k = 0; k < tout.size() && mauvais.isEmpty(); ++k) {
            const bool paire = tout[k].isHighSurrogate() && k + 1 < tout.size();
            const QString c = paire ? tout.mid(k, 2) : tout.mid(k, 1);
            if (!m_charsets.EncodeText(c).ok)
                mauvais = c;
            if (paire)
                ++k;
        }
        r.message = rs("[message32]Impossible d'envoyer le message : il contient un ou des caractères qui ne peuvent être "
                       "encodé en fonction des charsets disponibles")
                    + QStringLiteral("\r\n") + rsf("[message35]Caractère incompatible : %s", {mauvais});
        return false;
    }
    d.CharSet = e.charset;
    // When EncodeText names no charset, the forum's "always" flag forces the first charset;
    // otherwise the transfer is 7bit.
    if (d.CharSet.isEmpty() && toujours)
        d.CharSet = m_charsets.PremierCharset;
    if (d.CharSet.isEmpty())
        d.Transfert = ct7Bit;

    TArticleEncode a;
    try {
        a = EncoderArticle(d, &m_charsets, options);
    } catch (const TMimeEncodeException &ex) {
        r.message = ex.message();
        return false;
    }
    const qsizetype finEntete = a.octets.indexOf("\r\n\r\n");
    // The header size counts up to the CRLF that ends the last header line. Example: a blank line
    // at offset 500 gives 502. With no blank line, the whole article counts.
    const qint64 entete = finEntete < 0 ? a.octets.size() : finEntete + 2;
    // A limit of 0 or less turns the check off.
    if (reglages.enteteTropGrosse > 0 && entete > reglages.enteteTropGrosse) {
        r.message = rsf("[message34]L'en-tête de ce message est trop grosse (%d au lieu du maximum autorisé=%d octets). "
                        "Impossible d'envoyer le message.\r\nRemarque : vérifier les plugins utilisés qui ajoutent des "
                        "en-têtes de type Face et/ou X-Face.",
                        {entete, reglages.enteteTropGrosse});
        return false;
    }
    if (FormatHtml && !DossierDonnees.isEmpty()) {
        // QSaveFile writes the HTML source atomically; a failure is ignored and does not stop the
        // send.
        QSaveFile f(DossierDonnees + QStringLiteral("dernier message envoyé.nws"));
        if (f.open(QIODevice::WriteOnly))
            (void)(f.write(Html.toUtf8()) >= 0 && f.commit());
    }
    // The article is in r.articles before queueing, so a call without a queue still returns it.
    r.articles << a.octets;
    if (!file)
        return true;
    const QByteArray from = entetes::from(d.NomAuteur, d.AdresseAuteur, d.EncoderFrom, &m_charsets);
    // Only a draft re-edit passes its source number to the queue. Articles of a draft composition
    // are never marked as sent now.
    const int brouillon = Mode == mcBrouillon ? SourceCode : -1;
    const bool maintenantPasse = maintenant && !Brouillon;
    bool ok;
    if (email)
        ok = file->MemoriserNouveauMessageEmail(d.To.toUtf8(), d.MessageID.toUtf8(), brouillon, Brouillon, maintenantPasse,
                                                a.octets, from);
    else
        ok = file->MemoriserNouveauMessageForum(Forum, false, brouillon, Brouillon, maintenantPasse, a.octets, from,
                                                d.MessageID.toUtf8(), m_charsets.EncodeHeader(QStringLiteral("Subject"), d.Sujet, false),
                                                SourceCode);
    // A queue refusal fails this pass; for forum-and-mail, the forum article may already be
    // queued.
    if (!ok) {
        r.message = rs("[compose01]Le message n'a pas été remis à la file d'envoi.");
        return false;
    }
    return true;
}

} // namespace vostrel
