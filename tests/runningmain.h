#pragma once

#include "oracle.h"
#include "xdisplay.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

// Checks a step of the program's driving: where it failed, the test fails here, once, saying which
// step, why, and what the program has said on stderr. After a failure no input is sent and no
// wait waits.
#define DRIVE(step) QVERIFY2(step, qPrintable(RunningMain::why()))

// The built program, started on the X server in DISPLAY under a window manager, and driven as
// a person would: real input events through XTest, text read back by copying it. Each step says
// whether it succeeded; one that did not says why in why(). A step that failed and was not checked
// fails the test as the program is ended.
class RunningMain
{
public:
    // Where a click is meant for a field (0 to 2) or a button, in the window's interior.
    static QPoint inField(int i) { return Oracle::inside("caixa_" + QString::number(i + 1)); }
    static QPoint enviar() { return Oracle::inside("botao_1"); }
    static QPoint cancelar() { return Oracle::inside("botao_2"); }
    static QPoint concluido() { return Oracle::inside("botao_3"); }

    RunningMain();
    ~RunningMain();

    // Starts the program and waits until its window is shown, active and painted.
    bool start(const QStringList &arguments = {});
    QProcessEnvironment environment; // what start() hands the program
    QString executable = program(); // what start() runs: the program, or a link to it
    // A command that runs the program, such as strace; TESTED_PROGRAM_RUNNER's words.
    QStringList wrapper;
    QProcess process;
    xcb_window_t window = 0; // its X window

    // Waits until the program has ended; true also where it ended already (while input was
    // being sent, say).
    bool ended(int timeout = 5000);
    QPoint interior() const; // top-left corner on the screen
    QPoint frame() const;
    [[nodiscard]] bool click(QPoint at) const;
    [[nodiscard]] bool key(const QString &keys) const;
    [[nodiscard]] bool type(const QString &text) const;
    // Clicks into field i, selects all and copies; "(not read: WHY)" where a step failed.
    QString field(int i) const;
    // Clicks a button, waits for its box, dismisses it with a key and waits until it has gone.
    bool answer(QPoint button, const QString &title, const QString &key = "Return",
                int timeout = 5000) const;
    QImage shot() const;
    // Waits until the window has the keyboard focus again (once a box has gone) for good (see
    // XDisplay::focusForGood).
    bool focusBack() const;

    // Waits until the top-level window with this title is shown (or, with false, is gone).
    static bool waitForWindow(const QString &title, bool shown = true, int timeout = 5000);
    // Waits until the top-level window with this title has the keyboard focus for good (see
    // XDisplay::focusForGood).
    static bool waitForFocus(const QString &title, int timeout = 5000);
    // Why the step that failed failed, and what the program has said on stderr so far.
    static QString why();
    static xcb_window_t findWindow(const QString &title);
    // The display in DISPLAY, as the tests see it and drive it.
    static XDisplay &display();
    static QString program();
    // Runs an X tool on the display in DISPLAY; returns what it printed, or "(not run: WHY)",
    // naming the tool and why, where it cannot run, does not finish, or fails.
    static QString x(const QString &tool, const QStringList &arguments);
    static int scaled(int milliseconds) { return ::scaled(milliseconds); }

private:
    QTemporaryDir runtime;
    static inline RunningMain *current = nullptr; // the one why() tells of
};
