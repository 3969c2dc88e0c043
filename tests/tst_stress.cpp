#include "formulario.h"
#include "runningmain.h"

#include <QClipboard>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// The built program under abuse: a long random stream of real input, huge and strange text, a
// watch on what it writes and on what it leaves running, and SIGTERM.
class tst_Stress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void randomInput();
    void hugePaste();
    void scripts_data();
    void scripts();
    void nothingLeftBehind_data();
    void nothingLeftBehind();
    void nothingLentStays_data();
    void nothingLentStays();
    void sigterm();

private:
    bool paste(RunningMain &main, int field, const QString &text);
};

static qint64 rss(qint64 pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QFile::ReadOnly))
        return -1;
    const auto m
        = QRegularExpression("VmRSS:\\s+(\\d+) kB").match(QString::fromLatin1(status.readAll()));
    return m.captured(1).toLongLong() * 1024;
}

void tst_Stress::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "needs an X server with a window manager");
    // What the program starts and leaves behind comes to this process as it ends, to be seen.
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
}

// The processes still running that the program started and left behind (they came to this
// process as it ended), each with its command line; each is killed. The test's own are named.
static QStringList leftRunning(const QList<qint64> &own)
{
    QStringList left;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
        const qint64 pid = entry.toLongLong();
        QFile stat("/proc/" + entry + "/stat");
        if (pid <= 0 || own.contains(pid) || !stat.open(QFile::ReadOnly))
            continue;
        // pid (command) state ppid ...: the command may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields[1].toLongLong() != ::getpid() || fields[0] == "Z")
            continue;
        QFile cmdline("/proc/" + entry + "/cmdline");
        QByteArray command = cmdline.open(QFile::ReadOnly) ? cmdline.readAll() : QByteArray();
        left += QString::number(pid) + ' ' + QString::fromLocal8Bit(command.replace('\0', ' '));
        ::kill(pid_t(pid), SIGKILL);
        ::waitpid(pid_t(pid), nullptr, 0);
    }
    return left;
}

void tst_Stress::randomInput()
{
    const quint32 seed
        = qEnvironmentVariableIsSet("SEED") ? qEnvironmentVariableIntValue("SEED") : 20261215;
    const int strokes = 20000;
    qInfo("seed %u (set SEED to repeat another), %d keys and clicks", seed, strokes);
    QRandomGenerator random(seed);

    // Characters missing from the keyboard map are mapped before the program starts, so that
    // it reads them with the rest of the map.
    XDisplay &input = RunningMain::display();
    const std::u32string text
        = U"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,-/"
          U"éçãõüñÅßαωжЯ€中文";
    std::vector<std::pair<xcb_keycode_t, bool>> textKeys;
    for (char32_t ch : text)
        textKeys.push_back(input.code(ch));
    input.sync();

    // The program keeps Qt's own record of the window system's events and the input it reads:
    // where input goes astray, its end is shown with the failure.
    RunningMain main;
    main.environment.insert("QT_LOGGING_RULES", "qt.qpa.events=true;qt.qpa.input.events=true");
    DRIVE(main.start());
    const xcb_window_t form = main.window;
    const QPoint origin = main.interior();
    auto toScreen = [&](QPoint p) { return p + origin; };

    // Memory is weighed at the start, halfway and at the end; the second half, in which every
    // path has been taken many times, must not grow. Growth in the first half may be a cost
    // paid once: Qt's caches filling, or an emulator's translation of code not yet run.
    DRIVE(main.answer(RunningMain::enviar(), "Submit"));
    const qint64 before = rss(main.process.processId());
    qint64 halfway = 0;

    // Space is sent only while a box is open: on the form it could press "Cancelar", wherever
    // Tab and the arrows have taken the focus. Boxes open by clicks on "Enviar" and "Concluido".
    QStringList recent; // shown with a failure
    QByteArray record; // the program's record, as read so far
    auto showRecord = [&] {
        record += main.process.readAllStandardError();
        const QList<QByteArray> lines = record.split('\n');
        qWarning("the program's record of its last events:\n%s",
                 lines.mid(std::max(0, int(lines.size()) - 60)).join('\n').constData());
    };
    bool box = false;
    QRect boxFrame; // clicks there would reach the box itself
    const QString where = QString("seed %1, event %2").arg(seed);
    // Waits until the program has read all input sent so far; says so if it does not.
    auto settled = [&] {
        if (input.settle(form, RunningMain::scaled(10000)))
            return true;
        qWarning("the program read no input for %d s; last events: %s",
                 RunningMain::scaled(10000) / 1000, qPrintable(recent.join(", ")));
        showRecord();
        return false;
    };
    // Waits until the box or the form has the keyboard focus, and keeps it: the window manager
    // may give it a second time, as the program asks for it (the first time, it gives it of its
    // own accord as the window shows), and a key or click caught between the two is lost with
    // the focus, as a hand's would be. Says who has it if neither does.
    auto waitFocus = [&](bool onBox, int timeout) {
        input.sync();
        xcb_window_t a = 0;
        auto focused = [&] {
            a = input.focused();
            const bool right
                = onBox ? QStringList({"Submit", "Resultado"}).contains(input.title(a)) : a == form;
            return right ? a : 0;
        };
        const bool done = input.focusForGood(focused, RunningMain::scaled(timeout));
        // Where the box and the frame around it stand.
        boxFrame = onBox ? input.geometry(a).adjusted(-10, -40, 10, 10) : QRect();
        if (!done) {
            qWarning("focus on %x \"%s\"; boxes open: %x %x; program %s", a,
                     qPrintable(input.title(a)), RunningMain::findWindow("Submit"),
                     RunningMain::findWindow("Resultado"),
                     main.process.state() == QProcess::Running ? "running" : "ended");
            qWarning("last events: %s", qPrintable(recent.join(", ")));
            showRecord();
        }
        return done;
    };

    const xcb_keycode_t tab = input.keysym(0xff09), space = input.keysym(0x20),
                        ret = input.keysym(0xff0d), esc = input.keysym(0xff1b),
                        backspace = input.keysym(0xff08), home = input.keysym(0xff50),
                        end = input.keysym(0xff57), a = input.keysym('a'), c = input.keysym('c'),
                        v = input.keysym('v'), z = input.keysym('z');
    const xcb_keycode_t arrows[]
        = {input.keysym(0xff51), input.keysym(0xff52), input.keysym(0xff53), input.keysym(0xff54)};
    // The fields at their places, and the buttons' row with a margin around it. Their sizes
    // follow the fonts here: the form, laid out in this process as the program lays it out, gives
    // them.
    criarJanela();
    const auto placed
        = [](QWidget *w) { return QRect(Oracle::widget(w->objectName()).at, w->size()); };
    const QRect fields[] = {placed(caixa_1), placed(caixa_2), placed(caixa_3)};
    const QRect buttons = (placed(botao_1) | placed(botao_3)).adjusted(-6, -6, 6, 6);
    delete janela;
    janela = nullptr;
    qInfo("fields %dx%d, buttons' row %dx%d", fields[0].width(), fields[0].height(),
          buttons.width(), buttons.height());

    int sent = 0, boxes = 0;
    const qint64 eventsBefore = input.events;
    QElapsedTimer clock;
    clock.start();
    while (sent < strokes) {
        const int draw = random.bounded(100);
        recent.append(QString::number(draw));
        if (recent.size() > 16)
            recent.removeFirst();
        if (draw < 35) { // a character
            if (box)
                continue; // letters are the box's shortcuts
            const auto [code, shift] = textKeys[random.bounded(int(textKeys.size()))];
            input.stroke(code, shift);
        } else if (draw < 47) { // Tab, Shift+Tab
            input.stroke(tab, draw >= 43);
        } else if (draw < 55) { // Space, Return, Escape
            if (draw < 50 && !box)
                continue;
            input.stroke(draw < 50 ? space : draw < 53 ? ret : esc);
            if (box) {
                // Each closes the box: its one button has the focus and is its default.
                QVERIFY2(settled() && waitFocus(false, 10000), qPrintable(where.arg(sent)));
                box = false;
            }
        } else if (draw < 75) { // editing keys
            const int k = random.bounded(8);
            input.stroke(k < 4 ? arrows[k] : k == 4 ? home : k == 5 ? end : backspace);
        } else if (draw < 83) { // Ctrl+A, C, V, Z
            const xcb_keycode_t keys[] = {a, c, v, z};
            input.stroke(keys[random.bounded(4)], false, true);
        } else if (draw < 95) { // a click anywhere but on a button, a field's edge or the box
            const QPoint at(random.bounded(Oracle::window().width()),
                            random.bounded(Oracle::window().height()));
            bool edge = buttons.contains(at) || boxFrame.contains(toScreen(at));
            for (const QRect &f : fields)
                edge = edge
                    || (!f.adjusted(5, 4, -5, -4).contains(at)
                        && f.adjusted(-5, -5, 5, 5).contains(at));
            if (edge)
                continue;
            QVERIFY2(input.press(toScreen(at)),
                     qPrintable(where.arg(sent) + ": " + RunningMain::why()));
            recent.last() += QString("@%1,%2").arg(at.x()).arg(at.y());
        } else { // "Enviar" or "Concluido"
            const QPoint button
                = toScreen(draw < 98 ? RunningMain::enviar() : RunningMain::concluido());
            QVERIFY2(input.press(button), qPrintable(where.arg(sent) + ": " + RunningMain::why()));
            boxes += !box;
            box = true;
        }
        // After a click with a box open, the keys that follow are the box's once it holds the
        // focus for good: it takes the focus as it shows, and again after a click on the form it
        // blocks. Such a click gives the form the focus at once, past the window manager (Qt does
        // so for a window whose transient has the focus), and the box, seeing its form focused,
        // asks the window manager for the focus back. A key sent between the two goes to the
        // blocked form and is lost, as a hand's would be, or its press and release go to two
        // windows.
        if (box && draw >= 83) // a click
            QVERIFY2(settled() && waitFocus(true, 10000), qPrintable(where.arg(sent)));
        QVERIFY2(settled(), qPrintable(where.arg(sent)));
        ++sent;
        if (sent == strokes / 2)
            halfway = rss(main.process.processId());
        if (sent % 500 == 0)
            record = (record + main.process.readAllStandardError()).right(1 << 16);
        if (sent % 2000 == 0)
            qInfo("%d of %d keys and clicks, %d boxes, %lld s", sent, strokes, boxes,
                  clock.elapsed() / 1000);
    }
    if (box) {
        input.stroke(esc);
        QVERIFY(waitFocus(false, 10000));
    }
    qInfo("%d keys and clicks, %lld X input events, %d boxes, in %lld ms", sent,
          input.events - eventsBefore, boxes, clock.elapsed());

    // Still running, and still answering: a send round trip.
    QCOMPARE(main.process.state(), QProcess::Running);
    DRIVE(main.click(RunningMain::inField(0)));
    DRIVE(main.type("fim"));
    DRIVE(main.answer(RunningMain::enviar(), "Submit"));
    for (int i : {0, 1, 2})
        QCOMPARE(main.field(i), "");

    const qint64 after = rss(main.process.processId());
    qInfo("RSS %.1f MiB before, %.1f MiB halfway, %.1f MiB after", before / 1048576.0,
          halfway / 1048576.0, after / 1048576.0);
    QVERIFY2(after - halfway < 2.5 * 1048576, qPrintable(QString("seed %1").arg(seed)));
}

// Pastes text into a field through the clipboard, as Ctrl+V does.
bool tst_Stress::paste(RunningMain &main, int field, const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
    if (!QTest::qWaitFor([&] { return QGuiApplication::clipboard()->ownsClipboard(); },
                         RunningMain::scaled(5000)))
        return RunningMain::display().fail("this test did not get the clipboard");
    return main.click(RunningMain::inField(field)) && main.key("ctrl+a ctrl+v");
}

void tst_Stress::hugePaste()
{
    // 1 MiB of text, words of ASCII and a few accented letters.
    QRandomGenerator random(7);
    QString text;
    for (int bytes = 0, i = 0; bytes < 1 << 20; ++i) {
        const bool accent = i % 97 == 0 && bytes + 2 <= 1 << 20;
        text += accent ? QChar(u'ç') : QChar(i % 7 == 6 ? ' ' : char16_t('a' + random.bounded(26)));
        bytes += accent ? 2 : 1;
    }
    QCOMPARE(text.toUtf8().size(), 1 << 20);

    RunningMain main;
    DRIVE(main.start());
    const QImage before = main.shot();

    QElapsedTimer clock;
    clock.start();
    DRIVE(paste(main, 1, text));
    const QString back = main.field(1);
    const qint64 pasted = clock.restart();
    QCOMPARE(back.size(), text.size());
    QVERIFY(back == text);

    // The field keeps its width: nothing right of the fields has changed.
    const QImage after = main.shot();
    QCOMPARE(after.copy(600, 60, 100, 180), before.copy(600, 60, 100, 180));

    clock.restart();
    DRIVE(main.answer(RunningMain::enviar(), "Submit", "Return", 10000));
    QCOMPARE(main.field(1), "");
    const qint64 emptied = clock.elapsed();
    qInfo("1 MiB: pasted and read back in %lld ms, emptied by \"Enviar\" in %lld ms", pasted,
          emptied);
    QVERIFY(pasted < RunningMain::scaled(10000));
    QVERIFY(emptied < RunningMain::scaled(10000));
}

void tst_Stress::scripts_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("Latin, combining marks")
        << QString::fromUtf8("Ame\u0301lia Sa\u0303o Joa\u0303o ç Å ǅ ﬁ");
    QTest::newRow("Arabic") << QString::fromUtf8("جهاز قياس رقم ٤٢");
    QTest::newRow("Hebrew") << QString::fromUtf8("מכשיר מדידה 42");
    QTest::newRow("CJK") << QString::fromUtf8("設備の型式 设备型号 장비 모델");
    QTest::newRow("emoji, joiners")
        << QString::fromUtf8("👩‍🔧 👨‍👩‍👧‍👦 🏳️‍🌈 👍🏽");
    QTest::newRow("mixed directions") << QString::fromUtf8("ID 42 مرحبا שלום end");
}

void tst_Stress::scripts()
{
    QFETCH(QString, text);
    RunningMain main;
    DRIVE(main.start());
    DRIVE(paste(main, 2, text));
    QCOMPARE(main.field(2), text);
}

void tst_Stress::nothingLeftBehind_data()
{
    QTest::addColumn<bool>("readOnlyHome");
    QTest::addColumn<QString>("runtime"); // XDG_RUNTIME_DIR: the user's own, none, another's
    QTest::newRow("fresh HOME") << false << "own";
    QTest::newRow("read-only HOME") << true << "own";
    // As under sudo, su, cron or ssh without a session of the user's own.
    QTest::newRow("XDG_RUNTIME_DIR not set") << false << "none";
    QTest::newRow("another user's XDG_RUNTIME_DIR") << false << "another's";
    // Each way that Qt 6.4 finds XDG_RUNTIME_DIR unfit for it, and would make one of its own.
    QTest::newRow("XDG_RUNTIME_DIR empty") << false << "empty";
    QTest::newRow("XDG_RUNTIME_DIR not there yet") << false << "not there";
    QTest::newRow("XDG_RUNTIME_DIR in no folder") << false << "no parent";
    QTest::newRow("XDG_RUNTIME_DIR a broken link") << false << "broken link";
    QTest::newRow("XDG_RUNTIME_DIR a link to the user's own") << false << "link";
    QTest::newRow("XDG_RUNTIME_DIR a file") << false << "file";
    QTest::newRow("XDG_RUNTIME_DIR open to others") << false << "0755";
    // Another user's, holding that user's live bus, as a shell switched to root may keep: libdbus
    // and GDBus take no bus of another user's. And the user's own, where the bus is a link to a
    // live bus of the user's: GDBus follows the link, libdbus does not.
    QTest::newRow("another user's XDG_RUNTIME_DIR, with a live bus") << false << "another's bus";
    QTest::newRow("XDG_RUNTIME_DIR's bus a link to a live bus") << false << "linked bus";
}

void tst_Stress::nothingLeftBehind()
{
    // An emulator that cannot trace its programs (qemu-user has no ptrace) is named by the runner.
    if (qEnvironmentVariableIsSet("TEST_NO_PTRACE"))
        QSKIP(qPrintable("strace cannot run here: " + qEnvironmentVariable("TEST_NO_PTRACE")));
    QFETCH(bool, readOnlyHome);
    QFETCH(QString, runtime);
    QTemporaryDir root;
    RunningMain main;
    // The temporary directory too: where Qt would make a runtime directory of its own.
    const QStringList homes
        = {"HOME",           "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
           "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"};
    for (const QString &name : homes) {
        QDir(root.path()).mkdir(name);
        main.environment.insert(name, root.filePath(name));
    }
    QFile::setPermissions(root.filePath("XDG_RUNTIME_DIR"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (readOnlyHome)
        QFile::setPermissions(root.filePath("HOME"), QFile::ReadOwner | QFile::ExeOwner);
    const QString runtimeDir = root.filePath("XDG_RUNTIME_DIR");
    if (runtime == "none") {
        main.environment.remove("XDG_RUNTIME_DIR");
    } else if (runtime == "empty") {
        main.environment.insert("XDG_RUNTIME_DIR", "");
    } else if (runtime == "not there" || runtime == "no parent") {
        main.environment.insert("XDG_RUNTIME_DIR",
                                runtimeDir
                                    + (runtime == "no parent" ? "/none/runtime" : "/runtime"));
    } else if (runtime.endsWith("link")) {
        main.environment.insert("XDG_RUNTIME_DIR", runtimeDir + "/link");
        QVERIFY(QFile::link(runtime == "link" ? runtimeDir : runtimeDir + "/none",
                            runtimeDir + "/link"));
    } else if (runtime == "file") {
        main.environment.insert("XDG_RUNTIME_DIR", runtimeDir + "/file");
        QVERIFY(QFile(runtimeDir + "/file").open(QFile::WriteOnly));
    } else if (runtime == "0755") {
        QFile::setPermissions(runtimeDir,
                              QFile::permissions(runtimeDir) | QFile::ReadOther | QFile::ExeOther
                                  | QFile::ReadGroup | QFile::ExeGroup);
    } else if (runtime == "another's") {
        // Another user's, mode 0700: root gives it to nobody; anyone else's is root's.
        if (::geteuid() == 0)
            QVERIFY(::chown(QFile::encodeName(root.filePath("XDG_RUNTIME_DIR")), 65534, 65534)
                    == 0);
        else
            main.environment.insert("XDG_RUNTIME_DIR", "/root");
    }
    // A live bus (dbus-daemon), nobody's in nobody's runtime directory, or the user's own beside
    // the homes with a link to it in the runtime directory; ended with the test.
    QProcess bus;
    if (runtime.endsWith("bus")) {
        const bool another = runtime == "another's bus";
        if (another && ::geteuid() != 0)
            QSKIP("only root can give another user a bus");
        const QString dir = root.filePath(another ? "XDG_RUNTIME_DIR" : "bus");
        QStringList command = {"dbus-daemon", "--session", "--nofork", "--print-address",
                               "--address=unix:path=" + dir + "/bus"};
        if (another) {
            // Nobody passes through the test's folder to the runtime directory, its own.
            QFile::setPermissions(root.path(), QFile::permissions(root.path()) | QFile::ExeOther);
            QVERIFY(::chown(QFile::encodeName(dir), 65534, 65534) == 0);
            command = QStringList {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}
                + command;
        } else {
            QVERIFY(QDir(root.path()).mkdir("bus"));
            QVERIFY(QFile::link(dir + "/bus", root.filePath("XDG_RUNTIME_DIR/bus")));
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", dir);
        bus.setProcessEnvironment(environment);
        bus.start(command.takeFirst(), command);
        QVERIFY2(bus.waitForReadyRead(RunningMain::scaled(10000)),
                 qPrintable("the bus did not start: " + bus.readAllStandardError()));
    }
    const auto endBus = qScopeGuard([&] {
        bus.kill();
        bus.waitForFinished();
    });

    // The font library keeps a cache of its own in XDG_CACHE_HOME for any font directory whose
    // system cache it cannot use (a package's script may change a directory after the system
    // cache was made): what its own tool leaves there first is no fault of the program's.
    const auto entries = [&] {
        QStringList found;
        for (const QString &name : homes) {
            QDirIterator it(root.filePath(name),
                            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext())
                found += it.next();
        }
        return found;
    };
    const QStringList setUp = entries(); // the bus, if any
    QProcess fcList;
    fcList.setProcessEnvironment(main.environment);
    fcList.start("fc-list", {});
    QVERIFY2(fcList.waitForFinished(RunningMain::scaled(30000)),
             qPrintable("fc-list: " + fcList.errorString()));
    QCOMPARE(fcList.exitStatus(), QProcess::NormalExit);
    QCOMPARE(fcList.exitCode(), 0);
    QStringList fontCache = entries();
    fontCache.removeIf([&](const QString &entry) { return setUp.contains(entry); });
    if (!fontCache.isEmpty())
        qInfo("the font library keeps a cache of its own here: %s",
              qPrintable(fontCache.join(' ')));
    fontCache += setUp;

    // Every call that could write, create, move or remove a file. The kernel stops the program at
    // those calls alone (seccomp-bpf), not at every one: traced, it keeps nearly its own pace.
    // Not with a bus beside it: a bus of its own that the program would start, strace would follow
    // and wait for.
    const bool traced = !runtime.endsWith("bus");
    const QString log = root.filePath("strace.log");
    const QStringList strace
        = {"strace",
           "-f",
           "--seccomp-bpf",
           "-qq",
           "-o",
           log,
           "-e",
           "trace=open,openat,openat2,creat,mkdir,mkdirat,rename,renameat,renameat2,link,linkat,"
           "symlink,symlinkat,unlink,unlinkat,truncate,chmod,fchmodat"};
    if (traced)
        main.wrapper = strace;
    DRIVE(main.start());
    DRIVE(main.click(RunningMain::inField(0)));
    DRIVE(main.type("42"));
    DRIVE(main.answer(RunningMain::enviar(), "Submit"));
    DRIVE(main.answer(RunningMain::concluido(), "Resultado"));
    DRIVE(main.click(RunningMain::cancelar()));
    DRIVE(main.ended());
    QCOMPARE(main.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(main.process.exitCode(), 0);
    QCOMPARE(main.process.readAllStandardError(), QByteArray());

    const QStringList running = leftRunning({bus.processId()});
    QVERIFY2(running.isEmpty(), qPrintable("left running: " + running.join("; ")));
    QStringList left = entries();
    left.removeIf([&](const QString &entry) { return fontCache.contains(entry); });
    QVERIFY2(left.isEmpty(), qPrintable("left behind: " + left.join(' ')));
    if (!traced)
        return;

    QFile trace(log);
    QVERIFY(trace.open(QFile::ReadOnly));
    const QRegularExpression write("O_WRONLY|O_RDWR|O_CREAT|O_TRUNC");
    const QRegularExpression path("\"([^\"]*)\"");
    QStringList written;
    for (const QString &line : QString::fromUtf8(trace.readAll()).split('\n')) {
        const bool isOpen = line.contains(QRegularExpression("\\b(open|openat|openat2)\\("));
        if (line.isEmpty() || (isOpen && !line.contains(write)) || line.contains("resumed>")
            || line.contains("<detached ...>")
            || line.contains(QRegularExpression("^\\d+\\s+(---|\\+\\+\\+) ")))
            continue; // signals and exits
        if (line.contains(QRegularExpression("= -1 E")))
            continue; // refused: nothing written
        // Devices, and this test's own folder (the homes, the runtime directory, the trace).
        const QString file = path.match(line).captured(1);
        if (!file.startsWith(root.path() + '/') && !file.startsWith("/dev/"))
            written += line;
    }
    QVERIFY2(written.isEmpty(), qPrintable(written.join('\n')));
}

void tst_Stress::nothingLentStays_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("no display, the program's own line") << "no display";
    // A warning made fatal, as developers run programs, about a value of the environment's.
    QTest::newRow("Qt's abort on a warning made fatal") << "fatal warning";
    QTest::newRow("a signal as Qt starts") << "signal";
}

void tst_Stress::nothingLentStays()
{
    // However start-up ends, a session without a runtime directory is left none.
    QFETCH(QString, ending);
    QTemporaryDir tmp;
    RunningMain main;
    main.environment.remove("XDG_RUNTIME_DIR");
    main.environment.insert("TMPDIR", tmp.path());
    if (ending == "no display") {
        main.environment.insert("DISPLAY", ":4711");
    } else if (ending == "fatal warning") {
        main.environment.insert("QT_FATAL_WARNINGS", "1");
        main.environment.insert("QT_SCALE_FACTOR_ROUNDING_POLICY", "nonesuch");
    } else {
        if (qEnvironmentVariableIsSet("TEST_NO_PTRACE"))
            QSKIP(qPrintable("strace cannot run here: " + qEnvironmentVariable("TEST_NO_PTRACE")));
        if (QT_VERSION >= QT_VERSION_CHECK(6, 8, 0))
            QSKIP("Qt 6.8 makes no runtime directory, and the program lends it none");
        // SIGTERM at the program's second mkdir: the first makes the directory it lends, Qt's
        // look at it the second.
        main.wrapper = QStringList {
            "strace", "-qq", "-o", "/dev/null", "-e", "inject=mkdir,mkdirat:signal=SIGTERM:when=2"};
    }
    QVERIFY(!main.start());
    RunningMain::display().forgetFailure(); // as it should
    QCOMPARE(main.process.state(), QProcess::NotRunning);
    const QString said = QString::fromLocal8Bit(main.process.readAllStandardError());
    QVERIFY2(ending != "signal" || main.process.exitStatus() == QProcess::CrashExit,
             qPrintable(said));
    const QStringList left = QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QVERIFY2(left.isEmpty(), qPrintable("left behind: " + left.join(' ') + "; said: " + said));
}

void tst_Stress::sigterm()
{
    RunningMain main;
    DRIVE(main.start());
    DRIVE(main.click(RunningMain::inField(0)));
    DRIVE(main.type("42"));
    QElapsedTimer clock;
    clock.start();
    ::kill(main.process.processId(), SIGTERM);
    DRIVE(main.ended(2000));
    qInfo("ended %lld ms after SIGTERM", clock.elapsed());
    QCOMPARE(main.process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(main.process.exitCode(), SIGTERM);
    QCOMPARE(main.process.readAllStandardError(), QByteArray());
}

QTEST_MAIN(tst_Stress)
#include "tst_stress.moc"
