#pragma once
// Rules meet the forum store: a stored record seen as the rules see it, the store's rule hook, and
// one rule applied to every message of an open forum.
#include "rules/ReglesMessages.h"

namespace vostrel {

class TMonForum;
struct TUnMessageMem;

// The record's texts as stored (only the fields in champs, a mask of TMessageRegle::Champ);
// ancestors' Message-IDs come from the store (bounded walk up).
TMessageRegle messageRegle(const TUnMessageMem &m, TMonForum *forum, int champs = TMessageRegle::chTous);
// The same with the record's raw bytes (valid while the record is): for the evaluation of every
// incoming header, where most tests run on the bytes and no text is made.
TMessageRegle messageRegleBrut(const TUnMessageMem &m, TMonForum *forum);
// Message-IDs of the stored ancestors, oldest first, separated by single spaces.
QString referencesAncetres(const TUnMessageMem &m, TMonForum &forum);

// The store asks the rules for every new header of a real forum.
void brancherRegles(TMonForum &forum, const TReglesMessages &rules, int server, int forumCode);

// Applies one rule to the open forum, last message first; returns how many messages changed.
int ApplyToForum(const TReglesMessages &rules, const TUneRegleMessage &rule, TMonForum &forum, int server, int forumCode);

} // namespace vostrel
