#pragma once
// The modal wait dialog of the long list commands (LIST, NEWGROUPS, LIST NEWSGROUPS): runs its
// own session (NntpWaitSession), shows the server and the running count, hands each received
// line to the caller, closes with OK once the session said QUIT, or as cancelled on Cancel or
// after a failure (shown through the notifier). The group-list window calls run().
// Owner: the window that opens it. Thread: the UI thread.
#include "shell/FormBase.h"
#include "transport/NntpWaitSession.h"

#include <functional>
#include <memory>

namespace Ui {
class FormAttenteNntp;
}

namespace vostrel {

class TFormAttenteNntp : public FormBaseDialog {
    Q_OBJECT
public:
    using Kind = NntpWaitSession::Kind;
    // Each line of the reply and the number received so far.
    using LineCallback = std::function<void(const QByteArray &line, int count)>;

    // NEWGROUPS asks for the groups created since server.dateNouveauxForums (0: now).
    TFormAttenteNntp(AppContext &ctx, const NntpServerSettings &server, Kind kind, QWidget *parent = nullptr);
    ~TFormAttenteNntp() override;

    // Shows the dialog modally until the list arrived (true) or it was cancelled or failed.
    // *count, when given, gets the number of lines received either way.
    static bool run(QWidget *parent, AppContext &ctx, const NntpServerSettings &server, Kind kind,
                    LineCallback onLine, int *count = nullptr);

    NntpWaitSession &waitSession() { return m_wait; }
    Ui::FormAttenteNntp *ui() const { return m_ui.get(); }
    LineCallback onLine;

    // Cancel, Escape and the close box all abort the session.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void begin();
    void finish(bool ok);

    std::unique_ptr<Ui::FormAttenteNntp> m_ui;
    NntpWaitSession m_wait;
    bool m_started = false;
    bool m_finished = false;
};

} // namespace vostrel
