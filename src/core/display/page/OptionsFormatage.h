#pragma once
// The display options the article-to-HTML conversion reads, with the configuration defaults.
#include <QString>

namespace vostrel {

class Options;

struct TOptionsFormatage {
    int StyleFormatage = 1;              // 0 off, 1 all quotes, k >= 2 hides depth k-1 and deeper
    bool Test_HTMLJamaisModifie = false;
    bool CitationNormale = false;
    bool AfficherInfoSuppressionQuotage = true;
    bool MiseEnFormeURL = true;
    bool MiseEnFormeURLEntete = false;
    bool MiseEnFormeGras = true;
    bool MiseEnFormeSupprimerBalise = true;
    int MiseEnformeMaxi = 100000;
    bool ForceDetectionCID = false;
    bool EnleverSonHTML = false;
    int AffichageEntete = 1;             // 0 none, 1 summary, 2 all, 3 chosen in the header list
    bool InverserEntete = false;
    bool FaceAGauche = true;
    int AffichageXFace = 4;              // 0 none, 1 X-Face, 2 Face, 3 both, 4 Face else X-Face
    bool ImagesDistantes = false;        // HTML bodies keep their http(s) picture sources

    // From the central option set.
    static TOptionsFormatage from(const Options &options);
};

} // namespace vostrel
