/*
 * Copies the display fields of the central Options into a TOptionsFormatage one by one, so the
 * conversion reads a small snapshot; a field added to the struct keeps its default unless a line
 * is added here.
 */
#include "display/page/OptionsFormatage.h"

#include "shell/Options.h"

namespace vostrel {

TOptionsFormatage TOptionsFormatage::from(const Options &o)
{
    TOptionsFormatage f;
    f.StyleFormatage = o.StyleFormatage;
    f.Test_HTMLJamaisModifie = o.Test_HTMLJamaisModifie;
    f.CitationNormale = o.CitationNormale;
    f.AfficherInfoSuppressionQuotage = o.AfficherInfoSuppressionQuotage;
    f.MiseEnFormeURL = o.MiseEnFormeURL;
    f.MiseEnFormeURLEntete = o.MiseEnFormeURLEntete;
    f.MiseEnFormeGras = o.MiseEnFormeGras;
    f.MiseEnFormeSupprimerBalise = o.MiseEnFormeSupprimerBalise;
    f.MiseEnformeMaxi = o.MiseEnformeMaxi;
    f.ForceDetectionCID = o.ForceDetectionCID;
    f.EnleverSonHTML = o.EnleverSonHTML;
    f.AffichageEntete = o.AffichageEntete;
    f.FaceAGauche = o.FaceAGauche;
    f.AffichageXFace = o.AffichageXFace;
    f.InverserEntete = o.InverserEntete;
    f.ImagesDistantes = o.ImagesDistantes;
    return f;
}

} // namespace vostrel
