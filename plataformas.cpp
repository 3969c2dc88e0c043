#include "plataformas.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#ifdef Q_OS_UNIX
#include <dlfcn.h>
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

// Qt gives up when no platform it tried could serve, after a few lines about each: one line of the
// program's own says why, instead.
void dizerPorQue()
{
    QStringList faltam, falham;
    bool algumCarrega = false;
    for (const QString &nome : nomes(plataformas())) {
        const Plugin plugin = procurar(nome);
        if (!plugin.instalado)
            faltam << nome;
        else if (!plugin.carrega)
            falham << "Qt platform plugin " + nome + " could not be loaded: " + plugin.razao;
        algumCarrega |= plugin.carrega;
    }
    QString linha;
    if (falham.isEmpty()) {
        linha = "no display could be opened";
        if (!faltam.isEmpty())
            linha += " (Qt platform plugin not installed: " + faltam.join(", ") + ")";
    } else {
        if (!faltam.isEmpty())
            falham << "Qt platform plugin not installed: " + faltam.join(", ");
        if (algumCarrega)
            falham << "no display could be opened";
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
// cannot put its window at the top-left of the screen), and Wayland in a Wayland session without X.
// Windows has one.
QByteArray plataformas()
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return qgetenv("QT_QPA_PLATFORM");
#ifdef Q_OS_WIN
    return "windows";
#else
    return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "xcb" : "xcb;wayland";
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

// While Qt starts. Its threads may call in too: nothing here is shared.
void aoArrancar(QtMsgType tipo, const QMessageLogContext &contexto, const QString &mensagem)
{
    if (tipo == QtFatalMsg) {
        dizerPorQue();
        std::_Exit(1);
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(tipo, contexto, mensagem)));
}
