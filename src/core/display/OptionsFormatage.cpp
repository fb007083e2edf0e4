/*
 * Builds the display formatting settings, copying each listed program option into the field of the
 * same name.
 */
#include "display/OptionsFormatage.h"

#include "shell/ConfigStore.h"
#include "shell/Options.h"

namespace vostrel {

TOptionsFormatage TOptionsFormatage::from(const Options &o, const ConfigStore *config)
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
    // InverserEntete comes from the Init section of the store, false when the key is absent.
    // Without a store it keeps the value TOptionsFormatage starts with.
    if (config)
        f.InverserEntete = config->readBool(QStringLiteral("Init"), QStringLiteral("InverserEntete"), false);
    return f;
}

} // namespace vostrel
