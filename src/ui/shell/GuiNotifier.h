#pragma once
// Message-box notices and questions for the GUI. Sets the run-wide notice-open flag while a box
// is on screen (cleared also when an exception interrupts it).
#include "shell/AppContext.h"
#include "shell/Notifier.h"

class QWidget;

namespace vostrel {

class GuiNotifier : public Notifier {
public:
    explicit GuiNotifier(AppContext &ctx);
    void setOwner(QWidget *owner) { m_owner = owner; }
    void warning(const QString &text, bool withSound = false) override;
    void error(const QString &text, bool withSound = false) override;
    void status(const QString &text) override;
    std::function<void(const QString &)> onStatus;

protected:
    void doBeep() override;
    void playSoundFile(const QString &path) override;

private:
    AppContext &m_ctx;
    QWidget *m_owner = nullptr;
};

class GuiAsker : public Asker {
public:
    GuiAsker(AppContext &ctx, Notifier &notifier);
    void setOwner(QWidget *owner) { m_owner = owner; }
    Answer question(const QString &text, bool withSound = false) override;
    Answer questionCancel(const QString &text, bool withSound = false) override;
    Answer questionYesToAll(const QString &text, bool withCancel) override;
    bool askNumber(const QString &caption, const QString &prompt, int &value) override;
    bool askText(const QString &caption, const QString &prompt, QString &value) override;
    Answer questionBoutons(const QString &caption, const QString &text, const QString &oui, const QString &non,
                           bool withSound = false) override;

private:
    AppContext &m_ctx;
    Notifier &m_notifier;
    QWidget *m_owner = nullptr;
};

// Sets the notice-open flag for its lifetime.
class NoticeOpenGuard {
public:
    explicit NoticeOpenGuard(AppContext &ctx) : m_ctx(ctx) { m_ctx.flags.noticeOpen = true; }
    ~NoticeOpenGuard() { m_ctx.flags.noticeOpen = false; }

private:
    AppContext &m_ctx;
};

} // namespace vostrel
