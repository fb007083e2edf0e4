#pragma once
// A stand-in for a central component that later work brings (the background synchronisation, the
// send queue, the SMTP client, the spell checker, the plug-in host, the display frame). It keeps
// the name the main window and the other parts use for it and only notes in the debug log what
// the real component would have been asked, so the main window's wiring, timers and shutdown order
// are in place. The real class replaces the member's type in FormVostrel.h; nothing else changes.
// Owner: the main window. Thread: the UI thread.
#include <QObject>
#include <QString>

namespace vostrel {

class Log;

class ComposantEnAttente : public QObject {
    Q_OBJECT
public:
    ComposantEnAttente(const QString &name, Log *log, QObject *parent = nullptr);
    ~ComposantEnAttente() override;
    // Logs "<name> : <what> (composant non disponible)".
    void appel(const QString &what) const;
    int appels() const { return m_appels; }

private:
    Log *m_log;
    mutable int m_appels = 0;
};

} // namespace vostrel
