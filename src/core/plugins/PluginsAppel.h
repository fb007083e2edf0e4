#pragma once
// Inside the plug-in host only: how its files call plug-in code. Every walk of a hook holds an
// Appel for its whole length, so a reload asked meanwhile waits and host functions find the host.
#include "plugins/Plugins.h"

#include <QMetaObject>

// The typed entry point of a plug-in, as plugin.h declares it.
#define POINT(p, n) (p)->point<pe##n, decltype(&::n)>()

namespace vostrel {

// The host whose plug-in code runs (else the first one made): what exported host functions use.
TPlugins *&hoteCourant();

constexpr int kTamponMini = 1024;

// Host functions: copies `texte` cut at a character boundary into `taille` bytes with its zero
// (nothing for a null buffer or no room) and returns its full length; reads a plug-in's text
// argument within `maxi` bytes.
int32_t copierVersPlugin(char *tampon, int32_t taille, const QByteArray &texte);
QString texteDePlugin(const char *t, size_t maxi = 4096);

class TPlugins::Appel {
public:
    // Host functions called from the plug-in reach the host that called it.
    explicit Appel(TPlugins &p) : m_p(p), m_hotePrecedent(hoteCourant())
    {
        ++m_p.m_profondeur;
        hoteCourant() = &m_p;
    }
    ~Appel()
    {
        hoteCourant() = m_hotePrecedent;
        if (--m_p.m_profondeur == 0 && m_p.m_rechargementDiffere) {
            m_p.m_rechargementDiffere = false;
            // Not here either: the caller of the hook may still walk the list being replaced.
            QMetaObject::invokeMethod(&m_p, [p = &m_p] { p->Charger(); }, Qt::QueuedConnection);
        }
    }
    Appel(const Appel &) = delete;
    Appel &operator=(const Appel &) = delete;

private:
    TPlugins &m_p;
    TPlugins *m_hotePrecedent;
};


} // namespace vostrel
