/*
 * Counts each request it is given and writes it to the debug log under the object's name, and logs
 * its own release. With no log it only counts.
 */
#include "shell/ComposantEnAttente.h"

#include "shell/Log.h"

namespace vostrel {

ComposantEnAttente::ComposantEnAttente(const QString &name, Log *log, QObject *parent)
    : QObject(parent)
    , m_log(log)
{
    setObjectName(name);
}

ComposantEnAttente::~ComposantEnAttente()
{
    if (m_log)
        m_log->debugLog(objectName(), QStringLiteral("Libération"));
}

void ComposantEnAttente::appel(const QString &what) const
{
    ++m_appels;
    if (m_log)
        m_log->debugLog(objectName(), what + QStringLiteral(" (composant non disponible)"));
}

} // namespace vostrel
