#include "app/qt_translations.h"

#include "engine_bridge/engine_errors.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installQtTranslations(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                          folder)) {
        writeDiagnostic(QStringLiteral("Qt の日本語訳が見つからない: ") + folder);
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
