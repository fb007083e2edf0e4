// The host functions on the main window and its HTML view: the picture lists, an element of the
// page shown, the appearance, the message list's columns and the selected text. They reach the
// window through TPlugins::Vue (and Fenetre for sorting and showing again); texts copied into a
// plug-in's buffer are bounded as the other host functions' are.
#include "plugins/Plugins.h"
#include "plugins/PluginsAppel.h"

#include "display/page/Apparences.h"
#include "shell/JeuImages.h"
#include "shell/SystemText.h"

#include <QFileInfo>
#include <QImageReader>

#include <cstring>
#include <iterator>
#include <optional>

namespace vostrel {

// Defined here, and used by every host function, so that the program links this file's exported
// functions in too.
int32_t copierVersPlugin(char *tampon, int32_t taille, const QByteArray &texte)
{
    if (tampon && taille > 0) {
        const QByteArray coupe = utf8TruncateBytes(texte, taille - 1);
        std::memcpy(tampon, coupe.constData(), size_t(coupe.size()));
        tampon[coupe.size()] = '\0';
    }
    return int32_t(texte.size());
}

QString texteDePlugin(const char *t, size_t maxi)
{
    return t ? QString::fromUtf8(t, qsizetype(::strnlen(t, maxi))) : QString();
}

} // namespace vostrel

using vostrel::TPlugins;
using Liste = TPlugins::TListeImage;

namespace {

// Texts a plug-in puts into a page may be long (an inner HTML): read within 64 KiB.
constexpr size_t kTexteElementMax = 64 * 1024;

TPlugins::TVuePlugins *vue()
{
    TPlugins *h = TPlugins::hote();
    return h ? &h->Vue : nullptr;
}

vostrel::TListeImages *images(Liste l)
{
    TPlugins::TVuePlugins *v = vue();
    return v && v->Images ? v->Images(l) : nullptr;
}

// The kinds of ImageListHandle, IndexImage and NbImage; nullopt for an unknown one.
std::optional<Liste> listeSelonGenre(int32_t genre)
{
    static constexpr Liste kListes[] = {Liste::Bouton, Liste::Forum, Liste::Serveur, Liste::BoutonDouble, Liste::Arbre,
                                        Liste::Affichage};
    if (genre < 0 || genre >= int32_t(std::size(kListes)))
        return std::nullopt;
    return kListes[genre];
}

QString selection()
{
    TPlugins::TVuePlugins *v = vue();
    return v && v->TexteSelectionne ? v->TexteSelectionne().trimmed() : QString();
}

void viderSelection(VostrelBool vider)
{
    if (TPlugins::TVuePlugins *v = vue(); vider && v && v->ViderSelection)
        v->ViderSelection();
}

} // namespace

extern "C" {

VOSTREL_EXPORT int32_t VOSTREL_APPEL ModifElementHTML(const char *id, const char *attribut, const char *valeur,
                                                       VostrelBool silencieux)
{
    TPlugins::TVuePlugins *v = vue();
    if (!v || !v->ModifElement)
        return -100;
    return v->ModifElement(vostrel::texteDePlugin(id, kTexteElementMax), vostrel::texteDePlugin(attribut, kTexteElementMax),
                           vostrel::texteDePlugin(valeur, kTexteElementMax), silencieux != 0);
}

VOSTREL_EXPORT VostrelHandle VOSTREL_APPEL ImageListHandle(int32_t genre)
{
    const std::optional<Liste> l = listeSelonGenre(genre);
    return l ? VostrelHandle(images(*l)) : 0;
}

VOSTREL_EXPORT int32_t VOSTREL_APPEL NbImage(int32_t genre)
{
    const std::optional<Liste> l = listeSelonGenre(genre);
    const vostrel::TListeImages *liste = l ? images(*l) : nullptr;
    return liste ? int32_t(liste->images.size()) : 0;
}

VOSTREL_EXPORT int32_t VOSTREL_APPEL IndexImage(int32_t genre, int32_t i)
{
    return i >= 0 && i < NbImage(genre) ? i : 0;
}

VOSTREL_EXPORT int32_t VOSTREL_APPEL ModifierBouton(int32_t genre, int32_t index, const char *fichier)
{
    TPlugins *h = TPlugins::hote();
    const QString nom = vostrel::texteDePlugin(fichier);
    if (!h || nom.isEmpty())
        return -5;
    const QString chemin = h->FichierImage(nom);
    if (!QFileInfo(chemin).isFile())
        return -5;
    static constexpr Liste kListes[] = {Liste::Bouton, Liste::Arbre,     Liste::BoutonDouble, Liste::Forum,
                                        Liste::Serveur, Liste::Affichage, Liste::Composition};
    if (genre < 0 || genre >= int32_t(std::size(kListes)))
        return -1;
    vostrel::TListeImages *liste = images(kListes[genre]);
    if (!liste)
        return 0;
    if (index < 0 || index >= liste->images.size())
        return -2;
    QImage image = QImageReader(chemin).read();
    if (image.isNull())
        return -5;
    const QRgb transparent = image.pixel(0, 0);
    // Scaled without blending, so that the transparent colour stays exact.
    if (!liste->taille.isEmpty() && image.size() != liste->taille)
        image = image.scaled(liste->taille, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    liste->images[index] = vostrel::avecTransparence(image, transparent);
    if (h->Vue.ImagesModifiees)
        h->Vue.ImagesModifiees(kListes[genre]);
    return 1;
}

VOSTREL_EXPORT void VOSTREL_APPEL SelectionneApparence(const char *nom)
{
    TPlugins *h = TPlugins::hote();
    if (!h || !vostrel::SelectionneApparence(h->contexte(), vostrel::texteDePlugin(nom), true))
        return;
    if (h->Vue.StyleModifie)
        h->Vue.StyleModifie();
    // The article in its new look; from a hook (a display one among them), once it has returned.
    if (h->Fenetre.Reafficher)
        h->horsAppel([h] {
            if (h->Fenetre.Reafficher)
                h->Fenetre.Reafficher();
        });
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL TriColonne(int32_t colonne, VostrelBool croissant);

VOSTREL_EXPORT void VOSTREL_APPEL InitColonnesArbre(int32_t colonne, VostrelBool croissant)
{
    TPlugins::TVuePlugins *v = vue();
    if (v && v->RechargerColonnes && v->RechargerColonnes())
        TriColonne(colonne, croissant);
}

VOSTREL_EXPORT int32_t VOSTREL_APPEL LgTexteSelectionne(void)
{
    const int32_t n = int32_t(selection().toUtf8().size());
    if (TPlugins *h = TPlugins::hote())
        h->LongueurSelectionAnnoncee = n;
    return n;
}

VOSTREL_EXPORT int32_t VOSTREL_APPEL TexteSelectionneTaille(VostrelBool vider, char *tampon, int32_t taille)
{
    const QByteArray texte = selection().toUtf8();
    if (texte.isEmpty())
        return 0;
    vostrel::copierVersPlugin(tampon, taille, texte);
    viderSelection(vider);
    return int32_t(texte.size());
}

VOSTREL_EXPORT VostrelBool VOSTREL_APPEL TexteSelectionne(VostrelBool vider, char **tampon)
{
    if (!tampon || !*tampon)
        return 0;
    // The caller made room for the length it was told (the selection may have grown since).
    TPlugins *h = TPlugins::hote();
    const int32_t annonce = h ? h->LongueurSelectionAnnoncee : -1;
    return TexteSelectionneTaille(vider, *tampon, annonce >= 0 ? annonce + 1 : 4096) > 0 ? 1 : 0;
}

} // extern "C"
