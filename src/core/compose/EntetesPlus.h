#pragma once
// The check of a forum's or a message's extra header lines: "Name: value" lines, continuation lines
// beginning with a blank, no header the program writes itself. Thread: any.
#include <QString>
#include <QStringList>

namespace vostrel {

// Examines the lines from the last to the first, deleting empty ones (after right-trimming). On the
// first faulty line answers false with the notice text in *error (the line number is the 1-based
// position in the list as it was given). A line never carries CR or LF: the caller split them.
// champsForum: a forum's lines, where "Distribution" and "X-No-Archive" are allowed (a composition
// moves them into its fields); a message's own lines may not carry them.
bool VerifierEntetesPlus(QStringList &lignes, QString *error, bool champsForum = false);

} // namespace vostrel
