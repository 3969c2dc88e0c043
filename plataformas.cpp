#include "plataformas.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#ifdef Q_OS_UNIX
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString programa = "orvindel";

// The names of the platforms asked for, without their arguments ("xcb:arguments").
QStringList nomes(const QByteArray &pedidas)
{
    QStringList lista;
    for (const QString &pedida : QString(pedidas).split(';', Qt::SkipEmptyParts))
        lista << pedida.section(':', 0, 0).trimmed();
    return lista;
}

// Why a platform could not serve, as its plugin files tell it: none of them names the platform
// among its keys, or none of those that do can be loaded (the loader says why: a library it needs
// is missing or broken, or it was built for another Qt), or one can, and so the display was the
// trouble. Qt's order is kept: QT_QPA_PLATFORM_PLUGIN_PATH, then the library paths.
struct Plugin
{
    bool instalado = false, carrega = false;
    QString razao; // the loader's own words, for the first file that failed
};

Plugin procurar(const QString &plataforma)
{
    QStringList pastas;
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM_PLUGIN_PATH"))
        pastas << qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    for (const QString &caminho : QCoreApplication::libraryPaths())
        pastas << caminho + "/platforms";

    Plugin plugin;
    for (const QString &caminho : std::as_const(pastas)) {
        const QDir pasta(caminho);
        for (const QString &ficheiro : pasta.entryList(QDir::Files)) {
            QPluginLoader loader(pasta.filePath(ficheiro));
            const QJsonArray chaves
                = loader.metaData().value("MetaData").toObject().value("Keys").toArray();
            if (std::none_of(chaves.begin(), chaves.end(), [&](const QJsonValue &chave) {
                    return chave.toString().compare(plataforma, Qt::CaseInsensitive) == 0;
                }))
                continue;
            plugin.instalado = true;
            // Loading runs no code of the plugin's that opens a display.
            if (loader.load()) {
                plugin.carrega = true;
                return plugin;
            }
            if (!plugin.razao.isEmpty())
                continue;
            // Qt's loader may no longer know why a library it failed to load failed: where the
            // dynamic loader cannot load it either, the dynamic loader says why.
            plugin.razao = loader.errorString();
#ifdef Q_OS_UNIX
            if (void *biblioteca = dlopen(QFile::encodeName(loader.fileName()), RTLD_LAZY))
                dlclose(biblioteca);
            else
                plugin.razao = QString::fromLocal8Bit(dlerror());
#endif
        }
    }
    return plugin;
}

// Whether libwayland can find the compositor's socket: a path, or a name in the session's
// runtime directory. Without one, it finds none, and says so itself.
bool alcancavel(const QString &wayland)
{
    return wayland.startsWith('/') || !qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR");
}

// The displays looked for: X's in DISPLAY; Wayland's in WAYLAND_DISPLAY, or else wayland-0, as
// libwayland takes it, where a Wayland platform was tried or the program left it out as
// unreachable.
QString semEcra(const QStringList &tentados)
{
    const QString x = qEnvironmentVariable("DISPLAY");
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    const bool comX = tentados.contains("xcb");
    const bool comWayland
        = std::any_of(tentados.begin(), tentados.end(),
                      [](const QString &nome) { return nome.startsWith("wayland"); })
        || (comX && !wayland.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"));
    QStringList ecras;
    if (comX && !x.isEmpty())
        ecras << "X display " + x;
    if (comWayland) {
        const QString nome = wayland.isEmpty() ? QString("wayland-0") : wayland;
        ecras << "Wayland display " + nome
                + (alcancavel(nome) ? QString() : QString(" (XDG_RUNTIME_DIR is not set)"));
    }
    if (ecras.isEmpty() && comX)
        ecras << (wayland.isEmpty() ? "neither DISPLAY nor WAYLAND_DISPLAY is set"
                                    : "DISPLAY is not set");
    return "no display could be opened" + (ecras.isEmpty() ? QString() : ": " + ecras.join(", "));
}

// Qt gives up when no platform it tried could serve, after a few lines about each: one line of the
// program's own says why, instead.
void dizerPorQue()
{
    QStringList faltam, falham, tentados;
    for (const QString &nome : nomes(plataformas())) {
        const Plugin plugin = procurar(nome);
        if (!plugin.instalado)
            faltam << nome;
        else if (!plugin.carrega)
            falham << "Qt platform plugin " + nome + " could not be loaded: " + plugin.razao;
        else
            tentados << nome;
    }
    QString linha;
    if (falham.isEmpty()) {
        linha = semEcra(tentados);
        if (!faltam.isEmpty())
            linha += " (Qt platform plugin not installed: " + faltam.join(", ") + ")";
    } else {
        if (!faltam.isEmpty())
            falham << "Qt platform plugin not installed: " + faltam.join(", ");
        if (!tentados.isEmpty())
            falham << semEcra(tentados);
        linha = falham.join("; ");
    }
    std::fprintf(stderr, "%s: %s\n", qPrintable(programa), qPrintable(linha));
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
// cannot put its window at the top-left of the screen), and Wayland in a Wayland session without X,
// where its compositor can be found. Windows has one.
QByteArray plataformas()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return qgetenv("QT_QPA_PLATFORM");
#ifdef Q_OS_WIN
    return "windows";
#else
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    return wayland.isEmpty() || !alcancavel(wayland) ? "xcb" : "xcb;wayland";
#endif
}

// Logging rules that hold back what Qt's plugin loaders and the plugins of the platforms asked for
// say while Qt tries them, one after another: which one it tries, why one did not serve. Qt 6.4's
// Wayland plugin says why it could not connect in a message of no category.
QString calarPlataformas(const QByteArray &pedidas)
{
    QString regras = "qt.qpa.plugin=false\nqt.core.plugin.loader=false\n";
    for (const QString &nome : nomes(pedidas)) {
        regras += "qt.qpa." + nome + "*=false\n";
        if (nome.startsWith("wayland"))
            regras += "default.warning=false\ndefault.critical=false\n";
    }
    return regras;
}

namespace {

QtMessageHandler doQt = nullptr;

// Qt 6.4 looks for a Flatpak sandbox's file in its runtime directory as it chooses its platform
// theme (QGuiApplication's checkNeedPortalSupport()); where XDG_RUNTIME_DIR names no directory of
// the user's own, mode 0700, QStandardPaths says so and makes /tmp/runtime-USER, which stays. Qt
// 6.8 looks at /.flatpak-info instead, and makes nothing. Where Qt would make it, it is lent a
// private directory, empty, for as long as it starts, and the environment is then as it was: the
// session has no runtime directory, and so no Flatpak sandbox either.
#if defined(Q_OS_UNIX) && QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
std::optional<QTemporaryDir> emprestada;
std::optional<QByteArray> dada; // XDG_RUNTIME_DIR as it was; none: not set

bool serve(const QByteArray &pasta)
{
    struct stat s;
    return !pasta.isEmpty() && ::lstat(pasta.constData(), &s) == 0 && S_ISDIR(s.st_mode)
        && s.st_uid == ::geteuid() && (s.st_mode & 0777) == 0700;
}

void emprestar()
{
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        dada = qgetenv("XDG_RUNTIME_DIR");
    if (serve(dada.value_or(QByteArray())))
        return;
    emprestada.emplace(QDir::tempPath() + "/orvindel-XXXXXX");
    if (emprestada->isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(emprestada->path()));
    else
        emprestada.reset(); // Qt says what it finds
}

void devolver()
{
    if (!emprestada)
        return;
    if (dada)
        qputenv("XDG_RUNTIME_DIR", *dada);
    else
        qunsetenv("XDG_RUNTIME_DIR");
    emprestada.reset();
}
#else
void emprestar() { }
void devolver() { }
#endif

// While Qt starts. Where no platform served, the program's line; everything else, a fatal message
// about anything else among it, is Qt's to say. Qt's threads may call in too.
void aoArrancar(QtMsgType tipo, const QMessageLogContext &contexto, const QString &mensagem)
{
    if (tipo == QtFatalMsg) {
        // Qt ends the program after a fatal message: nothing lent stays behind.
        devolver();
        if (QGuiApplication::platformName().isEmpty()) {
            dizerPorQue();
            std::_Exit(1);
        }
    }
    doQt(tipo, contexto, mensagem);
}

} // namespace

void comecarArranque()
{
    emprestar();
    doQt = qInstallMessageHandler(aoArrancar);
}

void acabarArranque()
{
    qInstallMessageHandler(doQt);
    devolver();
}
