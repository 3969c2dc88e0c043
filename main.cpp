#include "formulario.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

// What Qt says while it starts, held back until it is known whether a display could be opened.
struct Mensagem
{
    QByteArray categoria;
    QString texto;
};
QList<Mensagem> retidas;
QStringList semPlugin; // platforms that Qt tried but found no plugin for

void aoArrancar(QtMsgType tipo, const QMessageLogContext &contexto, const QString &mensagem)
{
    const QByteArray categoria(contexto.category);
    if (tipo == QtFatalMsg) {
        // Qt gives up, after a few lines about each platform it tried; one line says why.
        if (semPlugin.isEmpty())
            std::fputs("main: no display could be opened\n", stderr);
        else
            std::fprintf(
                stderr, "main: no display could be opened (Qt platform plugin not installed: %s)\n",
                qPrintable(semPlugin.join(", ")));
        std::_Exit(1);
    }
    // Qt "could not find" the plugin of a platform that is not installed, and "could not load"
    // one that is installed but found no display.
    if (categoria == "qt.qpa.plugin" && tipo == QtWarningMsg)
        semPlugin.append(mensagem.section('"', 1, 1));
    retidas.append({categoria, qFormatLogMessage(tipo, contexto, mensagem)});
}

} // namespace

int main()
{
    // The program takes no arguments, and Qt is handed none of them: it would act on some of its
    // own (-style, -reverse, -platformpluginpath). Unless a platform is named for Qt, X serves
    // wherever a display can be opened, XWayland included: a Wayland client cannot put its window
    // at the top-left of the screen. In a Wayland session without X, Wayland serves.
    char nome[] = "orvindel";
    char opcao[] = "-platform";
    QByteArray plataformas = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "xcb" : "xcb;wayland";
    char *argv[] = {nome, opcao, plataformas.data(), nullptr};
    int argc = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ? 3 : 1;
    argv[argc] = nullptr;

    // With no session bus, libdbus would start one for Qt's accessibility bridge through
    // dbus-launch, and leave it running after the program has ended.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && !QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/bus"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");

    // Docks, task bars and screen readers know the program by its desktop entry: the window's
    // class is "Orvindel" (instance "orvindel"), the Wayland app id the entry's name.
    QApplication::setApplicationName("Orvindel");
    QGuiApplication::setDesktopFileName("org.orvindel.orvindel");

    qInstallMessageHandler(aoArrancar);
    QApplication app(argc, argv);
    qInstallMessageHandler(nullptr);
    // Nothing is said of the platforms tried before the one that serves.
    const bool xServes = QGuiApplication::platformName() == "xcb";
    for (const Mensagem &m : std::as_const(retidas)) {
        if (m.categoria != "qt.qpa.plugin" && (xServes || m.categoria != "qt.qpa.xcb"))
            std::fprintf(stderr, "%s\n", qPrintable(m.texto));
    }

    criarJanela();
    janela->show();
    return app.exec();
}
