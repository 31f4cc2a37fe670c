// Qt's own texts in Japanese once the translation is installed: the file
// chooser's labels and its cancel button, the text fields' context menu;
// and the chooser's default button stays "追加" with a folder selected.

#include "common/test_env.h"

#include "app/drop_area.h"
#include "app/qt_translations.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

class QtTranslationsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QVERIFY(installQtTranslations(*QCoreApplication::instance())); }

    void qtTextsAreJapanese_data()
    {
        QTest::addColumn<QString>("context");
        QTest::addColumn<QString>("english");
        QTest::newRow("chooser: folder") << u"QFileDialog"_qs << u"Look in:"_qs;
        QTest::newRow("chooser: name") << u"QFileDialog"_qs << u"File &name:"_qs;
        QTest::newRow("field menu: undo") << u"QLineEdit"_qs << u"&Undo"_qs;
        QTest::newRow("field menu: paste") << u"QLineEdit"_qs << u"&Paste"_qs;
        QTest::newRow("standard button") << u"QPlatformTheme"_qs << u"Cancel"_qs;
        // The chooser's kind column (Qt 6 asks under its icon provider).
        QTest::newRow("kind: folder") << u"QAbstractFileIconProvider"_qs << u"Folder"_qs;
        QTest::newRow("kind: file") << u"QAbstractFileIconProvider"_qs << u"File"_qs;
    }

    void qtTextsAreJapanese()
    {
        QFETCH(QString, context);
        QFETCH(QString, english);
        const QString shown = QCoreApplication::translate(context.toUtf8(), english.toUtf8());
        QVERIFY2(shown != english, qPrintable(shown));
    }

    void chooserSpeaksJapaneseAndKeepsItsAddButton()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"束"_qs));
        FileChooserDialog dialog;
        dialog.setDirectory(dir.path());
        dialog.show();
        QTRY_VERIFY(dialog.isVisible());
        const auto* box = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(box);
        QCOMPARE(box->button(QDialogButtonBox::Cancel)->text(), QCoreApplication::translate("QPlatformTheme", "Cancel"));
        QVERIFY(box->button(QDialogButtonBox::Cancel)->text() != u"Cancel"_qs);

        // Qt calls the button "開く" while a folder is selected; a folder is
        // added here, not opened.
        dialog.selectFile(u"束"_qs);
        QTest::qWait(50);
        QTRY_COMPARE(dialog.addButton()->text(), u"追加"_qs);
    }
};

ORISCA_TEST_MAIN(QtTranslationsTest)
#include "tst_qt_translations.moc"
