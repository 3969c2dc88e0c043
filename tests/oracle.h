#pragma once

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

// The form as the tests expect it, read from form.tsv, compiled in: the window's interior size and
// title, and each widget in the order it is made, with its text, font size and place.
namespace Oracle {

struct Widget
{
    QString name, text;
    int points; // 0: the toolkit's default font
    QPoint at; // top-left corner in the window's interior; x -1: centred
};

QSize window();
QString title();
const QList<Widget> &widgets();
const Widget &widget(const QString &name);
// A point well inside a button or a field, where a click is meant for it.
QPoint inside(const QString &name);

} // namespace Oracle
