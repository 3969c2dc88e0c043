#include "formulario.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QPluginLoader>
#include <QWidget>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// What Qt says while it starts, held back until it is known whether a display could be opened.
struct Mensagem
{
    QByteArray categoria;
    QString texto;
};
QList<Mensagem> retidas;
QString pedidas; // the platforms asked for, as Qt takes them: "xcb;wayland"

// Those of the platforms asked for whose plugin Qt does not have: no file in its platform plugin
// directory names that platform among its keys. Each plugin's keys are read from the file, which
// is not loaded.
QStringList semPlugin()
{
    QStringList instaladas;
    const QDir pasta(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
    for (const QString &ficheiro : pasta.entryList(QDir::Files)) {
        const QJsonObject dados = QPluginLoader(pasta.filePath(ficheiro)).metaData();
        for (const QJsonValue chave : dados.value("MetaData").toObject().value("Keys").toArray())
            instaladas << chave.toString();
    }
    QStringList faltam;
    for (const QString &pedida : pedidas.split(';', Qt::SkipEmptyParts)) {
        const QString nome = pedida.section(':', 0, 0).trimmed(); // "xcb:arguments"
        if (!instaladas.contains(nome, Qt::CaseInsensitive))
            faltam << nome;
    }
    return faltam;
}

void aoArrancar(QtMsgType tipo, const QMessageLogContext &contexto, const QString &mensagem)
{
    if (tipo == QtFatalMsg) {
        // Qt gives up, after a few lines about each platform it tried; one line says why.
        const QStringList faltam = semPlugin();
        if (faltam.isEmpty())
            std::fputs("main: no display could be opened\n", stderr);
        else
            std::fprintf(
                stderr, "main: no display could be opened (Qt platform plugin not installed: %s)\n",
                qPrintable(faltam.join(", ")));
        std::_Exit(1);
    }
    retidas.append({contexto.category, qFormatLogMessage(tipo, contexto, mensagem)});
}

} // namespace

int main()
{
    // The first widget to measure its text has Qt read the font configuration, which takes
    // longer than anything else in building the form. It is read here instead, on a thread of its
    // own while Qt opens the display, and is ready before the first widget is made.
    std::jthread fontes([] { FcInit(); });

    // The program takes no arguments, and Qt is handed none of them: it would act on some of its
    // own (-style, -reverse, -platformpluginpath). Unless a platform is named for Qt, X serves
    // wherever a display can be opened, XWayland included: a Wayland client cannot put its window
    // at the top-left of the screen. In a Wayland session without X, Wayland serves.
    char nome[] = "orvindel";
    char opcao[] = "-platform";
    QByteArray plataformas = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "xcb" : "xcb;wayland";
    char *argv[] = {nome, opcao, plataformas.data(), nullptr};
    const bool nomeada = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    int argc = nomeada ? 1 : 3;
    argv[argc] = nullptr;
    pedidas = nomeada ? qEnvironmentVariable("QT_QPA_PLATFORM") : QString::fromLatin1(plataformas);

    // With no session bus, libdbus would start one for Qt's accessibility bridge through
    // dbus-launch, and leave it running after the program has ended: D-Bus is turned off instead.
    // The desktop theme's D-Bus listeners then warn that they cannot follow setting changes, as
    // the program chose; those warnings are left out, and everything else Qt says is said.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && !QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/bus")) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        QLoggingCategory::setFilterRules("qt.qpa.theme.*.warning=false");
    }

    // Docks, task bars and screen readers know the program by its desktop entry: the window's
    // class is "Orvindel" (instance "orvindel"), the Wayland app id the entry's name.
    QApplication::setApplicationName("Orvindel");
    QGuiApplication::setDesktopFileName("org.orvindel.orvindel");

    qInstallMessageHandler(aoArrancar);
    QApplication app(argc, argv);
    qInstallMessageHandler(nullptr);
    fontes.join();
    // Nothing is said of the platforms tried before the one that serves.
    const bool xServes = QGuiApplication::platformName() == "xcb";
    for (const Mensagem &m : std::as_const(retidas)) {
        if (m.categoria != "qt.qpa.plugin" && (xServes || m.categoria != "qt.qpa.xcb"))
            std::fprintf(stderr, "%s\n", qPrintable(m.texto));
    }

    partilharIcones();
    criarJanela();
    janela->show();
    return app.exec();
}
