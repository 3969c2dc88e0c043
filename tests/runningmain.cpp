#include "runningmain.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <csignal>
#include <unistd.h>

RunningMain::RunningMain()
{
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    // A program built for another system runs through what TESTED_PROGRAM_RUNNER names (wine, say).
    wrapper = qEnvironmentVariable("TESTED_PROGRAM_RUNNER").split(' ', Qt::SkipEmptyParts);
}

RunningMain::~RunningMain()
{
    if (process.state() != QProcess::NotRunning) {
        // A wrapper's children live on where only the wrapper is killed: kill its whole group.
        if (wrapper.isEmpty())
            process.kill();
        else
            ::kill(-pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
    }
}

// The program under test: the one configured, or the one that TESTED_PROGRAM names in the
// environment for this run.
QString RunningMain::program()
{
    return qEnvironmentVariable("TESTED_PROGRAM", TESTED_PROGRAM);
}

bool RunningMain::start(const QStringList &arguments)
{
    // The server takes an ended run's window away once it has seen the run's connection close.
    if (!waitForWindow("Orvindel", false)) {
        qWarning("a window of an earlier run is still open");
        return false;
    }
    process.setProcessEnvironment(environment);
    if (wrapper.isEmpty()) {
        process.start(program(), arguments);
    } else {
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
        process.start(wrapper.first(), wrapper.mid(1) + QStringList(program()) + arguments);
    }
    if (!process.waitForStarted()) {
        qWarning("%s did not start: %s", qPrintable(program()), qPrintable(process.errorString()));
        return false;
    }
    // Each step says why it failed: the program has ended (with what it said, left for the test
    // to read too), or which step it did not reach in time.
    const int timeout = scaled(10000);
    auto failed = [&](const char *step) {
        if (process.state() == QProcess::NotRunning) {
            process.setReadChannel(QProcess::StandardError);
            const QByteArray said = process.peek(process.bytesAvailable());
            process.setReadChannel(QProcess::StandardOutput);
            qWarning("the program ended before its window was %s, %s %d; it said on stderr: "
                     "\"%s\"",
                     step,
                     process.exitStatus() == QProcess::NormalExit ? "with status" : "by signal",
                     process.exitCode(), said.trimmed().constData());
        } else {
            qWarning("the program's window was not %s within %d s; the program still runs", step,
                     timeout / 1000);
        }
        return false;
    };
    auto ended = [&] { return process.state() == QProcess::NotRunning; };
    if (!display().waitFor([&] { return ended() || (window = findWindow("Orvindel")); }, timeout)
        || ended())
        return failed("shown");
    if (!display().waitFor([&] { return ended() || display().active() == window; }, timeout)
        || ended())
        return failed("active");
    // And painted: the program paints what its events asked for before it reads the events that
    // follow them, so the second of two pings is answered after the first paint.
    if (!display().settle(window, timeout) || !display().settle(window, timeout) || ended())
        return failed("painted");
    return true;
}

bool RunningMain::ended(int timeout)
{
    return process.state() == QProcess::NotRunning || process.waitForFinished(scaled(timeout));
}

XDisplay &RunningMain::display()
{
    static XDisplay d;
    return d;
}

QString RunningMain::x(const QString &tool, const QStringList &arguments)
{
    QProcess p;
    const QString command = (QStringList(tool) + arguments).join(' ');
    // The test fails here, naming the tool and why, rather than later at a wait that has no cause.
    auto failed = [&](const QString &why) {
        QTest::qFail(qPrintable(command + ": " + why), __FILE__, __LINE__);
        return QString();
    };
    p.start(tool, arguments);
    if (!p.waitForStarted(scaled(10000)))
        return failed(p.errorString());
    if (!p.waitForFinished(scaled(10000))) {
        p.kill();
        p.waitForFinished();
        return failed(QString("did not finish within %1 s").arg(scaled(10000) / 1000));
    }
    if (p.exitStatus() != QProcess::NormalExit)
        return failed(p.errorString());
    if (p.exitCode() != 0)
        return failed(QString("status %1: %2")
                          .arg(p.exitCode())
                          .arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed()));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

xcb_window_t RunningMain::findWindow(const QString &title)
{
    return display().find(title);
}

bool RunningMain::waitForWindow(const QString &title, bool shown, int timeout)
{
    return display().waitFor([&] { return bool(findWindow(title)) == shown; }, scaled(timeout));
}

bool RunningMain::waitForFocus(const QString &title, int timeout)
{
    const xcb_window_t w = findWindow(title);
    if (display().focusForGood([&] { return display().focused() == w ? w : 0; }, scaled(timeout)))
        return true;
    qWarning("the window titled %s did not take the focus within %d s", qPrintable(title),
             scaled(timeout) / 1000);
    return false;
}

QPoint RunningMain::interior() const
{
    return display().geometry(window).topLeft();
}

// The outer frame's top-left corner, from the extents the window manager publishes.
QPoint RunningMain::frame() const
{
    const QMargins extents = display().frameExtents(window);
    if (extents.left() < 0)
        return {-1, -1};
    return interior() - QPoint(extents.left(), extents.top());
}

void RunningMain::click(QPoint at) const
{
    display().click(at + interior(), window);
}

void RunningMain::key(const QString &keys) const
{
    display().key(keys, window);
}

void RunningMain::type(const QString &text) const
{
    display().type(text, window);
}

// A field's text, as a person would get it: click into it, add a marker at its end, select all
// and copy, then take the marker away again.
QString RunningMain::field(int i) const
{
    click(inField(i));
    key("End");
    type("|");
    key("ctrl+a ctrl+c End BackSpace");
    QString text;
    if (QTest::currentTestFailed() || !QTest::qWaitFor(
            [&] { return (text = QGuiApplication::clipboard()->text()).endsWith('|'); },
            scaled(5000)))
        return "(nothing copied)";
    return text.chopped(1);
}

bool RunningMain::answer(QPoint button, const QString &title, const QString &dismiss,
                         int timeout) const
{
    click(button);
    if (!waitForWindow(title, true, timeout)) {
        qWarning("no box titled %s within %d s; the program %s", qPrintable(title),
                 scaled(timeout) / 1000,
                 process.state() == QProcess::NotRunning ? "has ended" : "still runs");
        return false;
    }
    // The box takes the key once it has the focus for good.
    if (!waitForFocus(title, timeout))
        return false;
    key(dismiss);
    return waitForWindow(title, false, timeout);
}

bool RunningMain::focusBack() const
{
    return display().focusForGood([&] { return display().active() == window ? window : 0; },
                                  scaled(10000));
}

QImage RunningMain::shot() const
{
    const QPoint at = interior();
    const QSize size = Oracle::window();
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), size.width(), size.height())
        .toImage();
}
