#include "formulario.h"
#include "plataformas.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QPixmap>
#include <QResource>
#include <QTranslator>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <csignal>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#endif

// The user's session bus, as both D-Bus libraries that the program may load find it where no
// address is given: libdbus (Qt's) takes $XDG_RUNTIME_DIR/bus where lstat says it is a socket of
// the real user's, GLib's GDBus (a GTK platform theme's) where stat, following a link, says it is
// one of the effective user's. Where either would not take it, it would start a bus of its own on
// the display instead (autolaunch), which outlives the program. The stricter holds: a socket, not
// a link, of a user who is both.
static bool busDoUsuario()
{
#ifdef Q_OS_UNIX
    const QByteArray pasta = qgetenv("XDG_RUNTIME_DIR");
    struct stat bus;
    return !pasta.isEmpty() && ::lstat(pasta + "/bus", &bus) == 0 && S_ISSOCK(bus.st_mode)
        && bus.st_uid == ::getuid() && bus.st_uid == ::geteuid();
#else
    return false;
#endif
}

// Qt 6.4 looks for a Flatpak sandbox's file in its runtime directory as it chooses its platform
// theme (QGuiApplication's checkNeedPortalSupport()); where XDG_RUNTIME_DIR names no directory of
// the user's own, mode 0700, QStandardPaths says so and makes one (the one named, or
// /tmp/runtime-USER), which stays. Qt 6.8 looks at /.flatpak-info, and makes nothing. Where Qt
// would make one, it is lent a private directory, empty, while the QApplication is made, and the
// environment is then as it was: the session has no runtime directory, and so no Flatpak sandbox
// either. The bus is decided before, and Wayland is not tried without a runtime directory. However
// start-up ends, the directory goes: by the program's own line (quick_exit), or a signal (Qt's
// abort on a fatal message is one).
#if defined(Q_OS_UNIX) && QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
static QByteArray emprestada; // the directory lent; empty: none
static std::optional<QByteArray> dada; // XDG_RUNTIME_DIR as it was; none: not set
static const int sinais[] = {SIGABRT, SIGHUP, SIGINT, SIGQUIT, SIGTERM};
static void (*antes[std::size(sinais)])(int);

static void tirar()
{
    ::rmdir(emprestada.constData());
}

static void aoSinal(int sinal)
{
    tirar();
    std::signal(sinal, SIG_DFL);
    std::raise(sinal);
}

static void emprestar()
{
    struct stat pasta;
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        dada = qgetenv("XDG_RUNTIME_DIR");
    if (dada && ::lstat(*dada, &pasta) == 0 && S_ISDIR(pasta.st_mode) && pasta.st_uid == ::geteuid()
        && (pasta.st_mode & 0777) == 0700)
        return;
    emprestada = QFile::encodeName(QDir::tempPath() + "/orvindel-XXXXXX");
    if (!::mkdtemp(emprestada.data()))
        return emprestada.clear(); // Qt says what it finds
    std::at_quick_exit(tirar);
    for (std::size_t i = 0; i < std::size(sinais); ++i)
        antes[i] = std::signal(sinais[i], aoSinal);
    qputenv("XDG_RUNTIME_DIR", emprestada);
}

static void devolver()
{
    if (emprestada.isEmpty())
        return;
    if (dada)
        qputenv("XDG_RUNTIME_DIR", *dada);
    else
        qunsetenv("XDG_RUNTIME_DIR");
    for (std::size_t i = 0; i < std::size(sinais); ++i)
        std::signal(sinais[i], antes[i]);
    tirar();
    emprestada.clear();
}
#else
static void emprestar() { }
static void devolver() { }
#endif

int main(int, char **chamada)
{
    // What it says, it says under the name it was started by, as Unix programs do.
    chamadoComo(chamada[0]);

    // The platform. The program takes no arguments, and Qt is handed none of them: it would act
    // on some of its own (-style, -reverse, -platformpluginpath).
    char nome[] = "orvindel";
    char opcao[] = "-platform";
    QByteArray pedidas = plataformas();
    char *argv[] = {nome, opcao, pedidas.data(), nullptr};
    int argc = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? 3 : 1;
    argv[argc] = nullptr;

    // The session bus. Without one, libdbus would start one for Qt's accessibility bridge through
    // dbus-launch, and leave it running after the program has ended: D-Bus is turned off instead.
    // The desktop theme's D-Bus listeners then warn that they cannot follow setting changes, as
    // the program chose: those warnings are left out.
    QString regras;
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") && !busDoUsuario()) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        regras = "qt.qpa.theme.*.warning=false\n";
    }

    // Docks, task bars and screen readers know the program by its desktop entry: the window's
    // class is "Orvindel" (instance "orvindel"), the Wayland app id the entry's name.
    QApplication::setApplicationName("Orvindel");
    QGuiApplication::setDesktopFileName("org.orvindel.orvindel");

    // The display. The platforms are tried in turn; what they say of it is left out and, if none
    // serves, one line of the program's own says why, naming the displays tried. Everything else
    // Qt says is said, as Qt says it.
    QLoggingCategory::setFilterRules(regras + calarPlataformas(pedidas));
    comecarArranque(pedidas);
    emprestar();
    QApplication app(argc, argv);
    devolver();
    acabarArranque();
    QLoggingCategory::setFilterRules(regras);

    // The platform's words. The form's texts are its own, and fixed; the words that Qt supplies
    // (a field's menu, the OK caption, the actions a screen reader names) follow the desktop's
    // language, as Qt reads it, from Qt's own translations where they are installed for it.
    auto *palavrasDoQt = new QTranslator(&app);
    if (palavrasDoQt->load(QLocale(), "qtbase", "_",
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(palavrasDoQt);

    // The program's icon, for its windows: the picture compiled in, at every size it has, as
    // plain pixels (each file N.rgba is N by N), copied out of the resource as QImage reads them.
    QIcon icone;
    for (const QFileInfo &imagem : QDir(":/icone").entryInfoList()) {
        const int lado = imagem.completeBaseName().toInt();
        const QByteArray rgba = QResource(imagem.filePath()).uncompressedData();
        if (rgba.size() == qsizetype(lado) * lado * 4)
            icone.addPixmap(
                QPixmap::fromImage(QImage(reinterpret_cast<const uchar *>(rgba.constData()), lado,
                                          lado, QImage::Format_RGBA8888)
                                       .copy()));
    }
    QApplication::setWindowIcon(icone);

    // The form.
    usarEstiloComIconesPartilhados();
    criarJanela();
    janela->show();
    return app.exec();
}
