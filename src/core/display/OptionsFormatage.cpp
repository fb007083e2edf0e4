#include "display/OptionsFormatage.h"

#include "shell/ConfigStore.h"

namespace vostrel {

TOptionsFormatage TOptionsFormatage::read(const ConfigStore &c)
{
    TOptionsFormatage o;
    const QString init = QStringLiteral("Init");
    const QString plus = QStringLiteral("Plus");
    o.StyleFormatage = c.readInteger(init, QStringLiteral("StyleFormatage"), o.StyleFormatage);
    o.CitationNormale = c.readBool(init, QStringLiteral("CitationNormale"), o.CitationNormale);
    o.AfficherInfoSuppressionQuotage =
        c.readBool(init, QStringLiteral("AfficherInfoSuppressionQuotage"), o.AfficherInfoSuppressionQuotage);
    o.MiseEnFormeURL = c.readBool(init, QStringLiteral("MiseEnFormeURL"), o.MiseEnFormeURL);
    o.MiseEnFormeURLEntete = c.readBool(init, QStringLiteral("MiseEnFormeURLEntete"), o.MiseEnFormeURLEntete);
    o.MiseEnFormeGras = c.readBool(init, QStringLiteral("MiseEnFormeGras"), o.MiseEnFormeGras);
    o.MiseEnFormeSupprimerBalise =
        c.readBool(init, QStringLiteral("MiseEnFormeSupprimerBalise"), o.MiseEnFormeSupprimerBalise);
    o.EnleverSonHTML = c.readBool(init, QStringLiteral("EnleverSonHTML"), o.EnleverSonHTML);
    o.AffichageEntete = c.readInteger(init, QStringLiteral("AffichageEntete"), o.AffichageEntete);
    o.InverserEntete = c.readBool(init, QStringLiteral("InverserEntete"), o.InverserEntete);
    o.FaceAGauche = c.readBool(init, QStringLiteral("FaceAGauche"), o.FaceAGauche);
    o.AffichageXFace = c.readInteger(init, QStringLiteral("AffichageXFace"), o.AffichageXFace);
    o.MiseEnformeMaxi = c.readInteger(plus, QStringLiteral("MiseEnformeMaxi"), o.MiseEnformeMaxi);
    o.Test_HTMLJamaisModifie = c.readBool(plus, QStringLiteral("Test_HTMLJamaisModifie"), o.Test_HTMLJamaisModifie);
    o.ForceDetectionCID = c.readBool(plus, QStringLiteral("ForceDetectionCID"), o.ForceDetectionCID);
    return o;
}

} // namespace vostrel
