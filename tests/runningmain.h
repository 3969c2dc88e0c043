#pragma once

#include "oracle.h"
#include "xdisplay.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The built program, started on the X server in DISPLAY under a window manager, and driven as
// a person would: real input events through XTest, text read back by copying it.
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
    // A command that runs the program, such as strace; TESTED_PROGRAM_RUNNER's words.
    QStringList wrapper;
    QProcess process;
    xcb_window_t window = 0; // its X window

    // Waits until the program has ended; true also where it ended already (while input was
    // being sent, say).
    bool ended(int timeout = 5000);
    QPoint interior() const; // top-left corner on the screen
    QPoint frame() const;
    void click(QPoint at) const;
    void key(const QString &keys) const;
    void type(const QString &text) const;
    QString field(int i) const; // click into field i, select all, copy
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
    // XDisplay::focusForGood); says so where it does not.
    static bool waitForFocus(const QString &title, int timeout = 5000);
    static xcb_window_t findWindow(const QString &title);
    // The display in DISPLAY, as the tests see it and drive it.
    static XDisplay &display();
    static QString program();
    // Runs an X tool on the display in DISPLAY; returns what it printed. The test fails, naming
    // the tool and why, where it cannot run, does not finish, or fails.
    static QString x(const QString &tool, const QStringList &arguments);
    static int scaled(int milliseconds) { return ::scaled(milliseconds); }

private:
    QTemporaryDir runtime;
};
