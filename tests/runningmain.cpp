#include "runningmain.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <algorithm>

RunningMain::RunningMain()
{
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
}

RunningMain::~RunningMain()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
}

// The program under test: the one built here, or the one that MAIN names (installed, say).
QString RunningMain::program()
{
    return qEnvironmentVariable("MAIN", MAIN_PATH);
}

bool RunningMain::start(const QStringList &arguments)
{
    if (!findWindow("Orvindel").isEmpty()) {
        qWarning("a window of an earlier run is still open");
        return false;
    }
    process.setProcessEnvironment(environment);
    if (wrapper.isEmpty())
        process.start(program(), arguments);
    else
        process.start(wrapper.first(), wrapper.mid(1) + QStringList(program()) + arguments);
    if (!process.waitForStarted())
        return false;
    auto ended = [&] { return process.state() == QProcess::NotRunning; };
    return QTest::qWaitFor([&] { return ended() || !(window = findWindow("Orvindel")).isEmpty(); },
                           scaled(10000))
        && !ended()
        // xdotool's status is 1 while no window is active.
        && QTest::qWaitFor([&] { return x("xdotool", {"getactivewindow"}, {}, 1) == window; },
                           scaled(10000));
}

int RunningMain::scaled(int milliseconds)
{
    return milliseconds * std::max(1, qEnvironmentVariableIntValue("TEST_TIMEOUT_SCALE"));
}

QString RunningMain::x(const QString &tool, const QStringList &arguments, const QString &display,
                       int nothingFound)
{
    QProcess p;
    if (!display.isEmpty()) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        p.setProcessEnvironment(env);
    }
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
    if (p.exitCode() != 0 && p.exitCode() != nothingFound)
        return failed(QString("status %1: %2")
                          .arg(p.exitCode())
                          .arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed()));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString RunningMain::findWindow(const QString &title)
{
    // xdotool's status is 1 where no window matches.
    return x("xdotool", {"search", "--onlyvisible", "--name", '^' + title + '$'}, {}, 1);
}

bool RunningMain::waitForWindow(const QString &title, bool shown, int timeout)
{
    return QTest::qWaitFor([&] { return findWindow(title).isEmpty() != shown; }, scaled(timeout));
}

QPoint RunningMain::interior() const
{
    const QString info = x("xwininfo", {"-id", window});
    auto value = [&](const QString &name) {
        return QRegularExpression(name + ":\\s+(-?\\d+)").match(info).captured(1).toInt();
    };
    return {value("Absolute upper-left X"), value("Absolute upper-left Y")};
}

// The outer frame's top-left corner, from the extents the window manager publishes.
QPoint RunningMain::frame() const
{
    const QString extents = x("xprop", {"-id", window, "_NET_FRAME_EXTENTS"});
    const QStringList e = extents.section('=', 1).split(',', Qt::SkipEmptyParts);
    if (e.size() != 4)
        return {-1, -1};
    return interior() - QPoint(e[0].toInt(), e[2].toInt());
}

void RunningMain::click(QPoint at) const
{
    at += interior();
    x("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

void RunningMain::key(const QString &keys) const
{
    x("xdotool", QStringList {"key", "--delay", "20"} + keys.split(' '));
}

void RunningMain::type(const QString &text) const
{
    x("xdotool", {"type", "--delay", "10", text});
}

// A field's text, as a person would get it: click into it, add a marker at its end, select all
// and copy, then take the marker away again.
QString RunningMain::field(int i) const
{
    click({fieldX, fieldY[i]});
    key("End");
    type("|");
    key("ctrl+a ctrl+c End BackSpace");
    QString text;
    if (!QTest::qWaitFor(
            [&] { return (text = QGuiApplication::clipboard()->text()).endsWith('|'); },
            scaled(5000)))
        return "(nothing copied)";
    return text.chopped(1);
}

bool RunningMain::answer(QPoint button, const QString &title, const QString &dismiss,
                         int timeout) const
{
    click(button);
    if (!waitForWindow(title, true, timeout))
        return false;
    key(dismiss);
    return waitForWindow(title, false, timeout);
}

QImage RunningMain::shot() const
{
    const QPoint at = interior();
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 700, 400).toImage();
}
