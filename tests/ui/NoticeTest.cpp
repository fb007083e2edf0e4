/*
 * Drives the notifier's and the asker's modal boxes: whenModalOpens arms a timer before the
 * blocking call, and the box's own event loop runs that timer, which finds the box and acts on it.
 * Each test must therefore call whenModalOpens first and the notifier or asker method second, and
 * the check must end the box or the call never returns. The tests cover the notice-open flag, a
 * number prompt, and questions whose text must stay plain text.
 */
#include "shell/GuiNotifier.h"

#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vostrel;

namespace {
// Runs check() on the open modal box, then accepts or rejects it.
void whenModalOpens(const std::function<void(QWidget *)> &check)
{
    // No parent: the timer lives until the deleteLater below, and it keeps polling every 10 ms
    // until some modal widget is active.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, check] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            // Stopping before check() runs the check once, even if the check spins events while
            // the box is still open.
            poll->stop();
            poll->deleteLater();
            check(w);
        }
    });
    poll->start(10);
}
} // namespace

TEST(Notices, NoticeOpenFlagIsSetOnlyWhileTheBoxIsOpen)
{
    test::TempRoot root;
    GuiNotifier notifier(root.ctx);
    bool flagWhileOpen = false;
    whenModalOpens([&](QWidget *w) {
        // Read inside the box's event loop, so it sees the flag while the box is up; the check
        // after warning() returns sees it once the box is gone.
        flagWhileOpen = root.ctx.flags.noticeOpen;
        static_cast<QMessageBox *>(w)->accept();
    });
    notifier.warning(QStringLiteral("Attention"));
    EXPECT_TRUE(flagWhileOpen);
    EXPECT_FALSE(root.ctx.flags.noticeOpen);
}

TEST(Notices, AskNumberReturnsTheTypedValueOnlyOnOk)
{
    test::TempRoot root;
    GuiNotifier notifier(root.ctx);
    GuiAsker asker(root.ctx, notifier);
    whenModalOpens([](QWidget *w) {
        // The number prompt keeps a width of at least 246 px.
        EXPECT_GE(w->minimumWidth(), 246);
        w->findChild<QSpinBox *>()->setValue(42);
        static_cast<QDialog *>(w)->accept();
    });
    int value = 7;
    EXPECT_TRUE(asker.askNumber(QStringLiteral("Titre"), QStringLiteral("Nombre :"), value));
    EXPECT_EQ(value, 42);
    // A rejected prompt must leave value at 42 even though the spin box was set to 99.
    whenModalOpens([](QWidget *w) {
        w->findChild<QSpinBox *>()->setValue(99);
        static_cast<QDialog *>(w)->reject();
    });
    EXPECT_FALSE(asker.askNumber(QStringLiteral("Titre"), QStringLiteral("Nombre :"), value));
    EXPECT_EQ(value, 42);
}

TEST(Notices, QuestionsShowOutsideTextAsPlainText)
{
    test::TempRoot root;
    GuiNotifier notifier(root.ctx);
    GuiAsker asker(root.ctx, notifier);
    // The text holds CRLF breaks and HTML-like tags; as plain text the box must show it character
    // for character, tags included.
    const QString text = QStringLiteral("Cette action mettra fin à l'application.\r\nEtes vous sûr de vouloir quitter Vostrel ?\r\n"
                                        "Forum = fr.<b>test</b><img src=x>");
    whenModalOpens([&](QWidget *w) {
        auto *box = static_cast<QMessageBox *>(w);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->text(), text);
        EXPECT_TRUE(w->grab().save(test::screenshotDir() + QStringLiteral("quit-dialog.png")));
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(asker.question(text), Answer::No);
}

TEST(Notices, QuestionWithItsOwnCaptionAndButtons)
{
    test::TempRoot root;
    GuiNotifier notifier(root.ctx);
    GuiAsker asker(root.ctx, notifier);
    const QString text = QStringLiteral("Cette action mettra fin à l'application.\r\nEtes vous sûr de vouloir quitter Vostrel ?");
    // Which button the user takes; closing the box (Escape) answers No.
    struct Case {
        const char *button;  // nullptr: Escape
        Answer answer;
    };
    // Three cases: each named button, then Escape, which must answer No like the No button.
    for (const Case &c : {Case{"&Oui", Answer::Yes}, Case{"&Non", Answer::No}, Case{nullptr, Answer::No}}) {
        SCOPED_TRACE(c.button ? c.button : "Escape");
        whenModalOpens([&](QWidget *w) {
            auto *box = static_cast<QMessageBox *>(w);
            EXPECT_EQ(box->windowTitle(), QStringLiteral("Quitter"));
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_EQ(box->text(), text);
            QStringList texts;
            QAbstractButton *chosen = nullptr;
            for (QAbstractButton *b : box->buttons()) {
                texts << b->text();
                if (c.button && b->text() == QString::fromUtf8(c.button))
                    chosen = b;
            }
            // Sorted so that the test does not depend on the order in which the box lays out its
            // buttons.
            texts.sort();
            EXPECT_EQ(texts, QStringList({QStringLiteral("&Non"), QStringLiteral("&Oui")}));
            if (!c.button) {
                EXPECT_TRUE(w->grab().save(test::screenshotDir() + QStringLiteral("quit-dialog-buttons.png")));
                // Sent straight to the box, so no window focus is needed in the offscreen
                // platform.
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(box, &escape);
            } else if (chosen) {
                chosen->click();
            }
        });
        EXPECT_EQ(asker.questionBoutons(QStringLiteral("Quitter"), text, QStringLiteral("&Oui"), QStringLiteral("&Non")), c.answer);
    }
}
