#include "plataformas.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#ifdef Q_OS_UNIX
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace {

QString programa = "orvindel";
QByteArray pedidasAoQt; // the platforms asked for
bool semRuntime = false; // XDG_RUNTIME_DIR not set, as the session gave it

// The names of the platforms asked for, without their arguments ("xcb:arguments").
QStringList nomes(const QByteArray &pedidas)
{
    QStringList lista;
    for (const QString &pedida : QString(pedidas).split(';', Qt::SkipEmptyParts))
        lista << pedida.section(':', 0, 0).trimmed();
    return lista;
}

// The Wayland display, as libwayland takes it: WAYLAND_DISPLAY, or else wayland-0; a path, or a
// name in the session's runtime directory.
QString wayland()
{
    const QString nome = qEnvironmentVariable("WAYLAND_DISPLAY");
    return nome.isEmpty() ? "wayland-0" : nome;
}

// Whether a platform's plugin is installed, as its files tell it to Qt's plugin loader (their
// keys), in Qt's own order of folders; if so, empty where one of them loads, or else the reason
// why the first of them does not: a library it needs is missing or broken, or it was built for
// another Qt. Loading runs no code of the plugin's that opens a display.
std::optional<QString> procurar(const QString &plataforma)
{
    QStringList pastas = QCoreApplication::libraryPaths();
    for (QString &pasta : pastas)
        pasta += "/platforms";
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM_PLUGIN_PATH"))
        pastas.prepend(qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"));
    std::optional<QString> razao;
    for (const QString &pasta : std::as_const(pastas)) {
        for (const QFileInfo &ficheiro : QDir(pasta).entryInfoList(QDir::Files)) {
            QPluginLoader loader(ficheiro.filePath());
            const QJsonArray chaves
                = loader.metaData().value("MetaData").toObject().value("Keys").toArray();
            if (std::none_of(chaves.begin(), chaves.end(), [&](const QJsonValue &chave) {
                    return chave.toString().compare(plataforma, Qt::CaseInsensitive) == 0;
                }))
                continue;
            if (loader.load())
                return QString();
            if (razao)
                continue;
            // Qt's loader, asked again, may no longer know what the dynamic loader said.
            razao = loader.errorString();
#ifdef Q_OS_UNIX
            if (void *biblioteca = dlopen(QFile::encodeName(loader.fileName()), RTLD_LAZY))
                dlclose(biblioteca);
            else
                razao = QString::fromLocal8Bit(dlerror());
#endif
        }
    }
    return razao;
}

// Qt gives up when no platform it tried could serve, after a few lines about each: one line of the
// program's own says why, instead. First what kept a platform from being tried, then the displays
// looked for: X's where the X platform was tried, Wayland's where a Wayland platform was, or where
// the program left Wayland out for want of its compositor's socket.
void dizerPorQue()
{
    QStringList razoes, faltam, tentados, ecras;
    for (const QString &nome : nomes(pedidasAoQt)) {
        const std::optional<QString> razao = procurar(nome);
        if (!razao)
            faltam << nome;
        else if (!razao->isEmpty())
            razoes << "Qt platform plugin " + nome + " could not be loaded: " + *razao;
        else
            tentados << nome;
    }
    if (!faltam.isEmpty())
        razoes << "Qt platform plugin not installed: " + faltam.join(", ");

    const bool x = tentados.contains("xcb");
    if (x && !qEnvironmentVariableIsEmpty("DISPLAY"))
        ecras << "X display " + qEnvironmentVariable("DISPLAY");
    if (std::any_of(tentados.begin(), tentados.end(),
                    [](const QString &nome) { return nome.startsWith("wayland"); })
        || (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
            && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")))
        ecras << "Wayland display " + wayland()
                + (!wayland().startsWith('/') && semRuntime ? " (XDG_RUNTIME_DIR is not set)" : "");
    if (x && ecras.isEmpty())
        ecras << (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
                      ? "neither DISPLAY nor WAYLAND_DISPLAY is set"
                      : "DISPLAY is not set");
    if (!ecras.isEmpty() || razoes.isEmpty())
        razoes << "no display could be opened" + (ecras.isEmpty() ? "" : ": " + ecras.join(", "));
    std::fprintf(stderr, "%s: %s\n", qPrintable(programa), qPrintable(razoes.join("; ")));
}

} // namespace

void chamadoComo(const char *argv0)
{
    const QString nome = argv0 ? QFileInfo(QFile::decodeName(argv0)).fileName() : QString();
    if (!nome.isEmpty())
        programa = nome;
}

// The platforms Qt is to try, in order, as it takes them ("xcb;wayland"): those named in
// QT_QPA_PLATFORM, or else X wherever a display can be opened, XWayland included (a Wayland client
// cannot put its window at the top-left of the screen), and Wayland where its compositor's socket
// is there. Windows has one.
QByteArray plataformas()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return qgetenv("QT_QPA_PLATFORM");
#ifdef Q_OS_WIN
    return "windows";
#else
    const QString pasta = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString socket
        = wayland().startsWith('/') || pasta.isEmpty() ? wayland() : pasta + '/' + wayland();
    struct stat s;
    const bool compositor = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && socket.startsWith('/') && ::stat(QFile::encodeName(socket), &s) == 0
        && S_ISSOCK(s.st_mode);
    return compositor ? "xcb;wayland" : "xcb";
#endif
}

// What Qt's plugin loaders and the plugins of the platforms asked for say while Qt tries them, one
// after another: which one it tries, why one did not serve. That alone is held back.
QString calarPlataformas(const QByteArray &pedidas)
{
    QString regras = "qt.qpa.plugin=false\nqt.core.plugin.loader=false\n";
    for (const QString &nome : nomes(pedidas))
        regras += "qt.qpa." + nome + "*=false\n";
    return regras;
}

namespace {

QtMessageHandler doQt = nullptr;

// While Qt starts. Where no platform served, the program's line; every other message, a fatal one
// about anything else among them, is Qt's to say. Qt's threads may call in too.
void aoArrancar(QtMsgType tipo, const QMessageLogContext &contexto, const QString &mensagem)
{
    if (tipo == QtFatalMsg && QGuiApplication::platformName().isEmpty()) {
        dizerPorQue();
        std::quick_exit(1);
    }
    doQt(tipo, contexto, mensagem);
}

} // namespace

void comecarArranque(const QByteArray &pedidas)
{
    pedidasAoQt = pedidas;
    semRuntime = qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR");
    doQt = qInstallMessageHandler(aoArrancar);
}

void acabarArranque()
{
    qInstallMessageHandler(doQt);
}
