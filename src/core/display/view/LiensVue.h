#pragma once
// What the HTML view does with a link, and the texts it builds from the page: the decision for a
// clicked or navigated URL (program pages, news links, pages of the two display folders, mail and
// Message-ID links, outside links), the checks an outside link must pass before the desktop opens
// it, the wrapped question text, and the selected text of a page turned back into quoted text.
// Pure functions, no widget; the HTML view frame acts on the answers.
#include <QString>

namespace vostrel {

enum class ActionLien {
    Rafraichir,   // "vostrel:refresh": show the article again
    ListeForums,  // "vostrel:forums-n": the forum list of server `nombre` (-1: bad number)
    PageImage,    // "vostrel:" + picture file name of the display folder (`texte`: the file path)
    News,         // news: / nntp: handed to the program as given
    DansVue,      // a page of the display or smileys folder (`texte`: the file path)
    Mail,         // mailto: (`texte`: the address)
    FormatHtml,   // the "formathtml" program link
    LienMessage,  // the "xxxx:" mail or Message-ID links of the page (`texte`: what follows)
    Externe,      // http, https, ftp: the desktop opener after confirmation (`texte`: the URL)
    Refuse,       // anything else: a beep
};

struct DecisionLien {
    ActionLien action = ActionLien::Refuse;
    QString texte;
    int nombre = 0;
};

// `url` is the link as the page has it (percent-encoding decoded); links of the program's own
// scheme are first turned into file paths by the view. Folders end with "/".
DecisionLien classerLien(const QString &url, const QString &dossierAffichage, const QString &dossierSmileys);

// The file `nom` of `dossier` when `nom` is a bare file name and the file exists there, compared
// after resolving links; empty otherwise.
QString fichierDuDossier(const QString &nom, const QString &dossier);
// The canonical path of `chemin` when it lies inside `dossier` (after resolving links); empty otherwise.
QString cheminDansDossier(const QString &chemin, const QString &dossier);

// An outside link the desktop may open: http, https or ftp, a host, no control character.
bool lienExterneAutorise(const QString &url);
// The question's URL, a blank inserted after every 150 characters of the growing text so it wraps.
QString texteQuestionLien(const QString &url);

// The HTML of a selection (as the engine serialises it) back to text: emphasis marks, "> " for each
// quote level unless quotes are shown as written, line breaks, smiley codes, entities.
QString texteDeSelection(const QString &html, bool citationNormale);

} // namespace vostrel
