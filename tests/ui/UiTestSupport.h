#pragma once
// Helpers of the widget tests: screenshots into the build's test output folder, and driving the
// modal dialogs a flow opens one after the other.
#include <QApplication>
#include "display/charset/EncodageDecodage.h"
#include "Attente.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace vostrel::test {

// The named child widget; a missing one fails the test (and the caller's use of it crashes loudly).
template <typename T>
T *child(QObject *root, const char *name)
{
    T *w = root->findChild<T *>(QString::fromLatin1(name));
    if (!w)
        ADD_FAILURE() << "no widget " << name;
    return w;
}

// Types text into a widget key by key, as the user would (validators and "edited" signals see it).
inline void typeText(QWidget *w, const QString &text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// A charset converter knowing the registry's default charsets, loaded from a folder of `dir`.
inline void loadCharsets(TEncodageDecodage &conv, const QString &dir)
{
    const QString folder = dir + QStringLiteral("Encodage/");
    QDir().mkpath(folder);
    for (const char *n : {"iso-8859-15", "iso-8859-1", "iso-8859-2", "windows-1252"}) {
        QFile f(folder + QString::fromLatin1(n) + QStringLiteral(".vrx"));
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray("nom ") + n + "\n");
    }
    conv.Load(folder);
}

inline QString saveScreenshot(QWidget *w, const char *name)
{
    const QString dir = QStringLiteral(VOSTREL_BINARY_DIR "/tests/screenshots/");
    QDir().mkpath(dir);
    const QString path = dir + QString::fromUtf8(name) + QStringLiteral(".png");
    w->grab().save(path);
    return path;
}

// Runs `step` on the next modal dialog of type T once it is on screen (checked every 50 ms for at
// most timeoutMs). The step fills the dialog and accepts or rejects it.
template <typename T>
void whenModal(std::function<void(T *)> step, int timeoutMs = 20000)
{
    auto *timer = new QTimer;
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, step, timeoutMs] {
        if (auto *w = qobject_cast<T *>(QApplication::activeModalWidget()); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            step(w);
        } else if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            QWidget *m = QApplication::activeModalWidget();
            ADD_FAILURE() << "no modal dialog " << T::staticMetaObject.className() << " (modal: "
                          << (m ? m->metaObject()->className() : "none") << ")";
            if (m)
                QMetaObject::invokeMethod(m, "reject", Qt::QueuedConnection);
        }
    });
    timer->start(50);
}

} // namespace vostrel::test
