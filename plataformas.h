#pragma once

#include <QByteArray>
#include <QString>

// Qt's start-up at its edges: which platforms Qt is to try, what it says meanwhile, and, if none
// of them serves, why: one line of the program's own in place of what Qt says of each.

// The name the program was started by: the last part of its argv[0] (none: "orvindel"), which
// begins the line.
void chamadoComo(const char *argv0);

// The platforms Qt is to try, in order, as it takes them ("xcb;wayland").
QByteArray plataformas();

// Logging rules that hold back what Qt says while it tries the platforms asked for, and only that.
QString calarPlataformas(const QByteArray &pedidas);

// Around the construction of the QApplication, given the platforms asked for. The first installs
// the start-up's message handler: where no platform served, it says why in one line and ends the
// program with status 1; everything else goes on to the handler it replaced, Qt's own. The second
// puts that one back. Between the two, Qt has a runtime directory to look in where the session
// gave it none.
void comecarArranque(const QByteArray &pedidas);
void acabarArranque();
