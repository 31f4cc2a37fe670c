#include "app/qt_translations.h"

#include "engine_bridge/engine_errors.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// Qt 6 asks for the file chooser's kinds ("Folder", "File", "Drive", …) under
// QAbstractFileIconProvider, where Debian's qtbase_ja has none; it has them
// under QFileDialog, their Qt 5 home, and this answers from there.
class FileKindTexts : public QTranslator {
public:
    FileKindTexts(const QTranslator* qtbase, QObject* parent) : QTranslator(parent), qtbase_(qtbase) {}
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        return qtbase_->translate("QFileDialog", source, disambiguation, n);
    }
    bool isEmpty() const override { return false; }

private:
    const QTranslator* qtbase_;
};

} // namespace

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
    if (!QCoreApplication::installTranslator(translator))
        return false;
    // Installed later, asked first: it answers only what qtbase_ja lacks.
    QCoreApplication::installTranslator(new FileKindTexts(translator, &app));
    return true;
}
