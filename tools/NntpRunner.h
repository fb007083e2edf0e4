#pragma once
// Runs one NNTP exchange of a tool command to its end in a local event loop (nntp, cancel).
#include "ToolCommand.h"

#include "transport/NntpCliPlus.h"

#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <functional>

namespace vostrel::tool {

inline void writeOut(QByteArrayView bytes)
{
    std::fwrite(bytes.data(), 1, size_t(bytes.size()), stdout);
}

// Runs the session until `finished` is set; prints the error and returns 1 on failure.
class Runner {
public:
    explicit Runner(Invocation &inv) : m_inv(inv) {}

    int run(TNntpCliPlus &s, const std::function<bool()> &start)
    {
        QObject::connect(&s, &TNntpCli::OnSessionClosed, &m_loop, [this](quint16) {
            if (m_finished)
                m_loop.quit();
        });
        if (!start()) {
            m_inv.err << "error: " << s.ErrorMessage() << Qt::endl;
            return 1;
        }
        m_loop.exec();
        std::fflush(stdout);
        return m_rc;
    }
    // Ends the run: QUIT when the session is still usable.
    void finish(TNntpCliPlus &s, int rc)
    {
        m_rc = rc;
        m_finished = true;
        if (s.State() == nntpReady && s.Quit())
            return;  // the close ends the loop
        s.Abort();
        QTimer::singleShot(0, &m_loop, &QEventLoop::quit);
    }
    void fail(TNntpCliPlus &s, TNntpRequest rq, quint16 err)
    {
        m_inv.err << "error: request " << int(rq) << " failed with " << err;
        if (!s.ErrorMessage().isEmpty())
            m_inv.err << ": " << s.ErrorMessage();
        else if (!s.LastResponse().isEmpty())
            m_inv.err << ": " << QString::fromUtf8(s.LastResponse());
        m_inv.err << Qt::endl;
        finish(s, 1);
    }
    bool finished() const { return m_finished; }

private:
    Invocation &m_inv;
    QEventLoop m_loop;
    int m_rc = 0;
    bool m_finished = false;
};

} // namespace vostrel::tool
