#pragma once
// A session that finds its servers and forums in the registry (with their passwords), as both
// synchronisation flows and the tools use it. Leaves hooks the owner has already set alone.
namespace vostrel {

class TNntpCliPlus;
class TMonServeur;

void brancherRegistre(TNntpCliPlus &session, TMonServeur &registre);

} // namespace vostrel
