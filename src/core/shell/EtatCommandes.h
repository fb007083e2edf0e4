#pragma once
// The state the main window's commands are enabled from, gathered once whenever the selection, the
// focus or the display changes, and the one rule that answers, for a command name, whether it is
// enabled and whether it is checked. Kept apart from the widgets so every rule is tested on its
// own. Owner: the main window's command table. Thread: UI.
#include <QString>

namespace vostrel {

struct TEtatCommandes {
    bool forum = false;             // a forum is current
    bool serveurReel = false;       // ... and it belongs to a real server (not a local folder)
    bool dossierEnvoyes = false;    // ... and it is the sent-items folder
    bool forumNonLus = false;       // ... and it has unread messages
    int selection = 0;              // messages selected
    bool message = false;           // a focused message exists (M)
    bool pseudo = false;            // the focused node is a pseudo-conversation node
    bool corps = false;             // M's body is stored locally
    bool lu = false;                // M is read
    bool conversationLue = false;   // M's conversation is all read
    bool marque = false;            // M is marked
    bool suivi = false;             // M is followed
    bool conversationSuivie = false;
    bool enLigne = false;           // the online/offline command is checked
    bool connecte = false;          // the interactive session is connected
    bool conversationsGroupees = false;
    bool piecesJointes = false;     // the shown message has attachments
    bool numeroICQ = false;         // M's poster has a known instant-messaging number
    bool peutRepondreNonCharge = false;  // option PeutRepondreMessageNonCharge
    bool serveurExiste = false;     // a real server is registered

    bool un() const { return selection == 1; }
    bool plusieurs() const { return selection > 1; }
    bool certains() const { return selection > 0; }
};

// Whether the command is enabled in that state (true for a command without a rule).
bool CommandeActive(const QString &nom, const TEtatCommandes &e);
// Whether a toggle that follows the selection is checked; false for the others.
bool CommandeCochee(const QString &nom, const TEtatCommandes &e);
// Whether the command's checked state follows the selection (CommandeCochee applies).
bool CocheSelonSelection(const QString &nom);

} // namespace vostrel
