/*
 * Parses the tab-separated resource once, on the first call to an accessor, and answers later
 * calls from that table; a missing resource, a row without 5 columns or an unknown name ends the
 * process with status 1.
 */
#include "oracle.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

struct Table
{
    QSize window;
    QString title;
    QList<Oracle::Widget> widgets;
};

const Table &table()
{
    static const Table t = [] {
        Table read;
        QFile file(":/form.tsv");
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            std::fputs("oracle: form.tsv is not compiled in\n", stderr);
            std::exit(1);
        }
        while (!file.atEnd()) {
            // Drops the newline, so the last row needs one too, or it loses its final character.
            const QString line = QString::fromUtf8(file.readLine()).chopped(1);
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const QStringList f = line.split('\t');
            if (f.size() != 5) {
                std::fprintf(stderr, "oracle: form.tsv: not 5 columns: %s\n", qPrintable(line));
                std::exit(1);
            }
            // This row has the title in the text column and the size in the place columns; its
            // third column is ignored.
            if (f[0] == "janela") {
                read.window = QSize(f[3].toInt(), f[4].toInt());
                read.title = f[1];
            } else {
                read.widgets.append({f[0], f[1], f[2].toInt(), QPoint(f[3].toInt(), f[4].toInt())});
            }
        }
        return read;
    }();
    return t;
}

} // namespace

namespace Oracle {

QSize window()
{
    return table().window;
}

QString title()
{
    return table().title;
}

const QList<Widget> &widgets()
{
    return table().widgets;
}

const Widget &widget(const QString &name)
{
    for (const Widget &w : widgets()) {
        if (w.name == name)
            return w;
    }
    std::fprintf(stderr, "oracle: no widget %s in form.tsv\n", qPrintable(name));
    std::exit(1);
}

QPoint inside(const QString &name)
{
    // For a widget at (20, 30), a "caixa" name gives (70, 40) and another name (100, 42).
    return widget(name).at + (name.startsWith("caixa") ? QPoint(50, 10) : QPoint(80, 12));
}

} // namespace Oracle
