#include "formulario.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

QStringList retidas;

// Qt aborts when it cannot open a display, after a few lines about its platform plugin. While
// the application starts, its messages are held back; if it gives up, one line says why.
void aoArrancar(QtMsgType tipo, const QMessageLogContext &contexto, const QString &mensagem)
{
    if (tipo == QtFatalMsg) {
        std::fputs("main: no display could be opened\n", stderr);
        std::_Exit(1);
    }
    retidas.append(qFormatLogMessage(tipo, contexto, mensagem));
}

} // namespace

int main()
{
    // The program takes no arguments, and Qt is handed none: it would act on some of its own
    // (-style, -reverse, -platformpluginpath).
    char nome[] = "main";
    char *argv[] = {nome, nullptr};
    int argc = 1;

    qInstallMessageHandler(aoArrancar);
    QApplication app(argc, argv);
    qInstallMessageHandler(nullptr);
    for (const QString &mensagem : std::as_const(retidas))
        std::fprintf(stderr, "%s\n", qPrintable(mensagem));

    criarJanela();
    janela->show();
    return app.exec();
}
