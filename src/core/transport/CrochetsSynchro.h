#pragma once
// What plug-ins may say while articles come in: a veto on a server, a forum, a new-groups check or
// a refresh or a whole pass, and a look at raw overview lines, received articles and the ends of a
// refresh's overview and of a pass. This class vetoes nothing (no plug-in host); the plug-in host
// derives from it. Owner: the main window (one instance shared by both flows). Thread: UI.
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
    virtual bool AutoriserPasse() { return true; }

    // Told, never asked.
    virtual void LigneXOver(int forum, QByteArrayView ligne) { (void)forum; (void)ligne; }
    virtual void ArticleRecu(int forum, int numero, QByteArrayView article) { (void)forum; (void)numero; (void)article; }
    virtual void FinLecture(int forum) { (void)forum; }  // the refresh's overview has ended
    virtual void FinSynchro() {}
};

} // namespace vostrel
