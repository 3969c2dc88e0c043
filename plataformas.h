#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Which platforms Qt is to try as it starts, and, if none of them serves, why: one line of the
// program's own in place of what Qt says of each.

// The name the program was started by: the last part of its argv[0] (none: "orvindel"), which
// begins the line.
void chamadoComo(const char *argv0);

// The platforms Qt is to try, in order, as it takes them ("xcb;wayland").
QByteArray plataformas();

// Logging rules that hold back what Qt says while it tries the platforms asked for.
QString calarPlataformas(const QByteArray &pedidas);

// The message handler while Qt starts: where Qt gives up, says why in one line and ends the
// program with status 1; passes on everything else.
void aoArrancar(QtMsgType tipo, const QMessageLogContext &contexto, const QString &mensagem);
