#pragma once
// What plug-ins may say while articles come in: a veto on a server, a forum, a new-groups check or
// a refresh, and a look at raw overview lines, received articles and the end of a pass. Until the
// plug-in host exists the synchronisation uses this class as it stands, which vetoes nothing; the
// host will derive from it. Owner: the main window (one instance shared by both flows). Thread: UI.
#include <QByteArrayView>

namespace vostrel {

class TCrochetsSynchro {
public:
    virtual ~TCrochetsSynchro() = default;

    // True lets the flow go on.
    virtual bool AutoriserServeur(int serveur) { (void)serveur; return true; }
    virtual bool AutoriserForum(int forum) { (void)forum; return true; }
    virtual bool AutoriserNouveauxForums(int serveur) { (void)serveur; return true; }
    virtual bool AutoriserRafraichir(int forum) { (void)forum; return true; }

    // Told, never asked.
    virtual void LigneXOver(int forum, QByteArrayView ligne) { (void)forum; (void)ligne; }
    virtual void ArticleRecu(int forum, int numero, QByteArrayView article) { (void)forum; (void)numero; (void)article; }
    virtual void FinSynchro() {}
};

} // namespace vostrel
