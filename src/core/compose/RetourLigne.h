#pragma once
// Line wrapping of composed text: long lines are cut at a blank before the width, quoted lines
// keep their ">" depth and a quoted paragraph reflows into its next line of the same depth; with
// format=flowed (RFC 3676) the first part keeps a trailing blank, a soft break. Used for the
// signature block, and by composition for quoting, reformatting and sending.
#include <QStringList>

namespace vostrel {

struct ParamsRetourLigne {
    int largeur = 72;           // unquoted lines (`NbCaractereLigne`)
    int largeurCitation = 80;   // quoted lines (`NbCaractereLigneQuote`)
    bool flowed = true;         // `EnvoiFormatFlowed`: soft breaks
    bool joindre = true;        // a quoted rest may join the next line of the same depth
    bool nonCitesLibres = false;  // unquoted lines stay as they are (their width is their length + 10)
    bool pourReponse = false;   // quoting for a reply: 2 less than the width
};

// The quote depth: the leading ">" characters, the last character of the line never counted.
int profondeurCitation(QStringView ligne);
void couperLignes(QStringList &lignes, const ParamsRetourLigne &p);

} // namespace vostrel
