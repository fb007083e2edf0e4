#pragma once
// What the refresh of the open forum and the background pass share: a session that finds its
// servers and forums in the registry, the plug-in hooks to use when none were given, and how a
// GROUP reply and an overview chunk are read.
#include <QByteArray>
#include <QtGlobal>

namespace vostrel {

class TNntpCliPlus;
class TMonServeur;
class TCrochetsSynchro;

// Servers and forums (with their passwords) from the registry; hooks already set stay.
void brancherRegistre(TNntpCliPlus &session, TMonServeur &registre);

// The hooks used when the owner gave none: no veto.
TCrochetsSynchro &crochetsSansVeto();

// A GROUP reply that cannot be right (numbers past what an article number can be, or a first
// number above the last + 1): it moves no counter.
bool reponseGroupeAbsurde(qint64 premier, qint64 dernier);

// The last number of an overview chunk "a-b".
qint64 finTranche(const QByteArray &tranche);

} // namespace vostrel
