#pragma once
// A message description as a JSON object (the input of "vostrel-tool encode" and of the encoder's
// golden tests): the keys are the field names of TDescriptionMessage ("Sujet", "NomAuteur",
// "Texte", "FichiersJoint", ...), "Date" in ISO 8601, "Transfert" "7bit" or "8bit". Relative
// attachment paths are taken from `dossier`, which "${DOSSIER}" in the HTML also names. Unknown keys are refused, so a typo never passes
// silently. Thread: any.
#include "compose/ArticleSortant.h"

namespace vostrel {

bool DescriptionDepuisJson(const QByteArray &json, const QString &dossier, TDescriptionMessage &d, QString *erreur);

} // namespace vostrel
