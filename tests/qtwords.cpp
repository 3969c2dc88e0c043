// Prints the entries of a text field's context menu as Qt's own translation for a language has
// them, one a line, without their "&" marks: what a screen reader should read there. English (and
// C) prints Qt's own words. Fails where the translation is not installed, or leaves an entry as
// it is in English.
// Usage: qtwords LANGUAGE (pt_BR, de, ar...)
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fputs("usage: qtwords LANGUAGE\n", stderr);
        return 2;
    }
    const QLocale locale(QString::fromLocal8Bit(argv[1]));
    const bool english = locale.language() == QLocale::English || locale.language() == QLocale::C;
    QTranslator qt;
    if (!english
        && !qt.load(locale, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        std::fprintf(stderr, "qtwords: Qt has no translation for %s here\n", argv[1]);
        return 1;
    }
    for (const char *entry :
         {"&Undo", "&Redo", "Cu&t", "&Copy", "&Paste", "Delete", "Select All"}) {
        QString word = english ? QString(entry) : qt.translate("QLineEdit", entry);
        if (!english && (word.isEmpty() || word == entry)) {
            std::fprintf(stderr, "qtwords: \"%s\" is not translated for %s\n", entry, argv[1]);
            return 1;
        }
        std::printf("%s\n", word.remove('&').toUtf8().constData());
    }
    return 0;
}
