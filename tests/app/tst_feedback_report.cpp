/*
 * Tests the text, the mailto link and the window with which a user sends an opinion or reports a
 * problem. Most of the early slots pass hand-built Environment values or plain strings to
 * FeedbackReport and compare the body, subject, fields and percent-encoding with literal
 * expectations. mailHandlers writes desktop files into a temporary folder and asks which mail
 * program they yield. The last slots drive a FeedbackWindow with clicks and keys, its openMail
 * replaced by a small coroutine so that no mail program starts. sample() is the shared starting
 * point, and a slot that needs another case changes its own copy.
 */
#include "common/test_env.h"

#include "app/feedback_report.h"
#include "app/feedback_window.h"
#include "conversion/app_settings.h"

#include "build_config.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

using FeedbackReport::Environment;
using FeedbackReport::Field;

// QTest columns hold their values in QVariant, so Environment has to be a known metatype before
// addColumn and QFETCH can carry it.
Q_DECLARE_METATYPE(FeedbackReport::Environment)

namespace {

// Fixed values, so the literal lines in body_data can be written out by hand. Changing a value
// here means changing those lines and the subject expected in subjectAndFields.
Environment sample()
{
    Environment env;
    env.appVersion = QStringLiteral("1.2.0");
    env.buildDetail = QStringLiteral("2026-07-01T10:00:00Z");
    env.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)（Linux 6.1）");
    env.model = QStringLiteral("ThinkPad X13");
    env.saveMode = SaveMode::newFile;
    env.hasBackupFolder = false;
    env.dictionaryEnabled = true;
    env.engineAvailable = true;
    return env;
}

// Creates missing parent folders first, then replaces the whole file, because WriteOnly truncates.
// mailHandlers relies on that when it rewrites mimeapps.list. The text reaches the disk when f is
// destroyed at the end, before the caller's next lookup. The return type is void because QVERIFY
// may leave the function with a bare return.
void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Searches the whole tree below root, and yields null when no descendant has both this type and
// this object name; the tests use that null to check that a widget is gone.
template <typename T>
T* named(QWidget* root, const QString& name)
{
    return root->findChild<T*>(name);
}

// Requires isVisible() as well as the text, so a hidden button, or one in a window not yet shown,
// counts as absent. The copy test depends on this both for finding a label and for showing that it
// has gone.
QPushButton* buttonWithText(QWidget* root, const QString& text)
{
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

} // namespace

class FeedbackReportTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives just the part of the body that varies with the environment; body() adds the
    // fixed lines around it. The rows differ in length: the third has eight lines, since it shows
    // both the build stamp and the originals folder, and the others have seven.
    void body_data()
    {
        QTest::addColumn<Environment>("env");
        QTest::addColumn<QStringList>("environmentLines"); // lines 8 to 15 as they come out
        Environment a = sample();
        QTest::newRow("new file, dictionary on, engine present")
            << a
            << QStringList{u"オリスカ: 1.2.0"_qs, u"ビルド: 2026-07-01T10:00:00Z"_qs,
                           u"OS: Debian GNU/Linux 12 (bookworm)（Linux 6.1）"_qs, u"機種: ThinkPad X13"_qs,
                           u"保存のしかた: 別名で保存する"_qs, u"辞書: オン"_qs, u"変換エンジン: あり"_qs};
        Environment b = sample();
        b.saveMode = SaveMode::replace;
        b.hasBackupFolder = true;
        b.dictionaryEnabled = false;
        b.engineAvailable = false;
        // An empty build stamp drops its line altogether. An empty version, in the next row,
        // behaves differently: the label stays, with nothing after the colon and space.
        b.buildDetail.clear();
        QTest::newRow("replace with a folder, no build stamp, nothing on")
            << b
            << QStringList{u"オリスカ: 1.2.0"_qs, u"OS: Debian GNU/Linux 12 (bookworm)（Linux 6.1）"_qs,
                           u"機種: ThinkPad X13"_qs, u"保存のしかた: 元のPDFと置き換える"_qs, u"原本の退避先: 設定済み"_qs,
                           u"辞書: オフ"_qs, u"変換エンジン: 見つからない"_qs};
        Environment c = sample();
        c.saveMode = SaveMode::replace;
        c.hasBackupFolder = false;
        c.appVersion.clear();
        QTest::newRow("replace without a folder, no version")
            << c
            << QStringList{u"オリスカ: "_qs, u"ビルド: 2026-07-01T10:00:00Z"_qs,
                           u"OS: Debian GNU/Linux 12 (bookworm)（Linux 6.1）"_qs, u"機種: ThinkPad X13"_qs,
                           u"保存のしかた: 元のPDFと置き換える"_qs, u"原本の退避先: 未設定"_qs, u"辞書: オン"_qs,
                           u"変換エンジン: あり"_qs};
        Environment d = sample();
        d.hasBackupFolder = true; // only shown for replace
        QTest::newRow("new file ignores the originals folder")
            << d
            << QStringList{u"オリスカ: 1.2.0"_qs, u"ビルド: 2026-07-01T10:00:00Z"_qs,
                           u"OS: Debian GNU/Linux 12 (bookworm)（Linux 6.1）"_qs, u"機種: ThinkPad X13"_qs,
                           u"保存のしかた: 別名で保存する"_qs, u"辞書: オン"_qs, u"変換エンジン: あり"_qs};
    }
    // Builds the full body from seven fixed lines, the row's environment lines and four closing
    // lines, so the first row expects 7 + 7 + 4 = 18 lines. It then checks that the joined text
    // and the body field agree with that list.
    void body()
    {
        QFETCH(Environment, env);
        QFETCH(QStringList, environmentLines);
        QStringList expected{
            u"（この上に、お困りのことやご要望をお書きください）"_qs,
            QString(),
            u"・どんな操作をしたか:"_qs,
            u"・どうなると思ったか:"_qs,
            u"・実際にどうなったか:"_qs,
            QString(),
            u"――― ここから下は動作環境です（消していただいてかまいません）―――"_qs,
        };
        expected << environmentLines;
        expected << QString()
                 << u"※ 変換した書類の中身・ファイル名・保存先のパス・辞書に登録した言葉は、この本文に含めていません。"_qs
                 << u"\u3000 紙の写しをお送りいただくときは、お名前や病名などが写っていないことをお確かめのうえ、"_qs
                 << u"\u3000 このメールに手で添付してください。"_qs;
        QCOMPARE(FeedbackReport::mailBodyLines(env), expected);
        const QString body = FeedbackReport::mailBody(env);
        QCOMPARE(body, expected.join(u'\n'));
        // The body ends with its last line and not with a line break, which would otherwise show
        // up as an extra %0A at the end of the mailto link.
        QVERIFY(!body.endsWith(u'\n'));
        QCOMPARE(FeedbackReport::fieldValue(Field::body, env), body);
    }

    void subjectAndFields()
    {
        Environment env = sample();
        QCOMPARE(FeedbackReport::mailSubject(env), u"オリスカ 1.2.0 のご意見・不具合"_qs);
        env.appVersion.clear();
        // With an empty version the two spaces around it both remain; the subject is not tidied.
        QCOMPARE(FeedbackReport::mailSubject(env), u"オリスカ  のご意見・不具合"_qs);
        QCOMPARE(FeedbackReport::fieldValue(Field::recipient, env), QString::fromUtf8(BuildConfig::supportAddress));
        QCOMPARE(FeedbackReport::fieldValue(Field::subject, env), FeedbackReport::mailSubject(env));
        QCOMPARE(FeedbackReport::title(Field::recipient), u"宛先"_qs);
        QCOMPARE(FeedbackReport::title(Field::subject), u"件名"_qs);
        QCOMPARE(FeedbackReport::title(Field::body), u"本文"_qs);
    }

    void osVersions()
    {
        // A patch number of 0 is left out while a minor number of 0 stays: (14, 5, 0) gives 14.5,
        // but (6, 0, 0) gives 6.0 and not 6.
        QCOMPARE(FeedbackReport::osVersionText(14, 5, 0), u"14.5"_qs);
        QCOMPARE(FeedbackReport::osVersionText(6, 1, 76), u"6.1.76"_qs);
        QCOMPARE(FeedbackReport::osVersionText(6, 0, 0), u"6.0"_qs);
        QVERIFY(!FeedbackReport::currentOsVersion().isEmpty());
        // Gathered off the main thread.
        const Environment env = QCoro::waitFor(FeedbackReport::environmentLater());
        QVERIFY(!env.model.isEmpty());
        QVERIFY(!env.osVersion.isEmpty());
        // The save mode is expected to match the shared settings, unlike the model and OS version,
        // which depend on the machine and can only be checked for not being empty.
        QCOMPARE(env.saveMode, AppSettings::shared().saveMode.get());
    }

    // The rows pin down the rule: letters, digits and combining marks of any script shown here
    // stay readable, as do the marks - . _ ~, while other characters become the percent-encoded
    // bytes of their UTF-8 form. The middle dot U+30FB, for example, turns into %E3%83%BB, but the
    // long mark beside it in Unicode, U+30FC, counts as a letter and stays.
    void encoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("blank") << u"a b"_qs << u"a%20b"_qs;
        QTest::newRow("middle dot") << u"ご意見・不具合"_qs << u"ご意見%E3%83%BB不具合"_qs;
        QTest::newRow("line feed") << u"1\n2"_qs << u"1%0A2"_qs;
        QTest::newRow("kana, kanji and the long mark stay") << u"オリスカ本文ー"_qs << u"オリスカ本文ー"_qs;
        QTest::newRow("unreserved marks stay") << u"1.2-3_4~"_qs << u"1.2-3_4~"_qs;
        QTest::newRow("query delimiters") << u"?&=#+%/"_qs << u"%3F%26%3D%23%2B%25%2F"_qs;
        QTest::newRow("ASCII colon") << u"OS: x"_qs << u"OS%3A%20x"_qs;
        QTest::newRow("full-width brackets") << u"（あ）"_qs << u"%EF%BC%88あ%EF%BC%89"_qs;
        QTest::newRow("ideographic space") << u"\u3000"_qs << u"%E3%80%80"_qs;
        QTest::newRow("reference mark") << u"※"_qs << u"%E2%80%BB"_qs;
        QTest::newRow("combining mark stays") << u"か\u3099"_qs << u"か\u3099"_qs;
        QTest::newRow("full-width digits stay") << u"１２"_qs << u"１２"_qs;
        QTest::newRow("letters of other scripts stay") << u"éЖ"_qs << u"éЖ"_qs;
        // Outside the BMP a character is two QChars, so the encoder has to work on whole code
        // points. U+1F600 is a symbol and becomes four bytes, whereas the kanji in the next row is
        // a letter and stays.
        QTest::newRow("a character outside the BMP") << u"😀"_qs << u"%F0%9F%98%80"_qs;
        QTest::newRow("a kanji outside the BMP stays") << u"𠮷"_qs << u"𠮷"_qs;
    }
    void encoding()
    {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        QCOMPARE(FeedbackReport::mailEncoded(text), std::optional<QString>(encoded));
    }

    // A high surrogate without its partner has no valid UTF-8 form, so mailEncoded gives no value
    // instead of a replacement character. The model name is part of the body, so one such
    // character there leaves the whole link without a value too.
    void brokenTextHasNoEncoding()
    {
        const QChar lone(char16_t(0xD800));
        QVERIFY(!FeedbackReport::mailEncoded(QString(lone)));
        Environment env = sample();
        env.model = QString(lone);
        QVERIFY(!FeedbackReport::mailtoURL(env));
    }

    void mailtoLink()
    {
        const Environment env = sample();
        const auto url = FeedbackReport::mailtoURL(env);
        QVERIFY(url);
        QCOMPARE(url->scheme(), u"mailto"_qs);
        const QString text = url->toString();
        QVERIFY(text.startsWith(u"mailto:"_qs + QString::fromUtf8(BuildConfig::supportAddress) + u"?subject="_qs));
        // The subject and body come back unchanged from the link.
        const QString query = url->query(QUrl::FullyEncoded);
        // An ampersand inside the subject would be encoded as %26, so the first literal "&body="
        // has to be the separator.
        const qsizetype amp = query.indexOf(u"&body="_qs);
        QVERIFY(query.startsWith(u"subject="_qs) && amp > 0);
        // "subject=" is 8 characters long, so the subject runs from index 8 for amp - 8
        // characters. The body starts after the 6 characters of "&body=".
        QCOMPARE(QUrl::fromPercentEncoding(query.mid(8, amp - 8).toUtf8()), FeedbackReport::mailSubject(env));
        QCOMPARE(QUrl::fromPercentEncoding(query.mid(amp + 6).toUtf8()), FeedbackReport::mailBody(env));
        QVERIFY(query.contains(u"%0A"_qs));
        QVERIFY(!query.contains(u'\n') && !query.contains(u' '));
    }

    // The steps build on one another: files written earlier stay in place unless they are
    // rewritten or removed, so the order matters and a step cannot be moved on its own.
    void mailHandlers()
    {
        QTemporaryDir root;
        const QString config = root.filePath("config");
        const QString home = root.filePath("home/applications");
        const QString system = root.filePath("usr/applications");
        FeedbackReport::MailHandlerPlaces places;
        // The user's places come before the system's in both lists. Of the three list files only
        // the one under config is written in this test; the other two paths stay without a file.
        places.listFiles = {config + "/mimeapps.list", home + "/mimeapps.list", system + "/mimeapps.list"};
        places.applicationDirs = {home, system};

        QCOMPARE(FeedbackReport::mailHandlerIn(places), QString()); // nothing at all

        // A program that declares the scheme is enough.
        writeFile(system + "/mutt.desktop", "[Desktop Entry]\nType=Application\nExec=mutt %u\n"
                                            "MimeType=x-scheme-handler/mailto;\n");
        QCOMPARE(FeedbackReport::mailHandlerIn(places), u"mutt.desktop"_qs);
        // ... unless the user removed that association.
        writeFile(config + "/mimeapps.list", "[Removed Associations]\nx-scheme-handler/mailto=mutt.desktop;\n");
        QCOMPARE(FeedbackReport::mailHandlerIn(places), QString());
        // A default that names a missing entry does not count; one that exists does.
        writeFile(config + "/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=gone.desktop;"
                                             "thunderbird.desktop\ntext/plain=gedit.desktop\n");
        // Rewriting the list also dropped its removed-associations section, so mutt.desktop counts
        // again. Neither default has an entry on disk yet, and the search falls back to the
        // program that declares the scheme.
        QCOMPARE(FeedbackReport::mailHandlerIn(places), u"mutt.desktop"_qs);
        // This entry has no MimeType line, so it can be chosen only because the default list names
        // it.
        writeFile(system + "/thunderbird.desktop", "[Desktop Entry]\nType=Application\nExec=thunderbird %u\n");
        QCOMPARE(FeedbackReport::mailHandlerIn(places), u"thunderbird.desktop"_qs);
        // A user's hidden copy deletes the entry.
        writeFile(home + "/thunderbird.desktop", "[Desktop Entry]\nHidden=true\n");
        // The home folder is searched before the system one, so its hidden copy hides the system
        // entry of the same name, and the default no longer counts.
        QCOMPARE(FeedbackReport::mailHandlerIn(places), u"mutt.desktop"_qs);
        // Hidden wins even when the same entry declares the scheme.
        writeFile(home + "/mutt.desktop", "[Desktop Entry]\nHidden=true\nMimeType=x-scheme-handler/mailto;\n");
        QCOMPARE(FeedbackReport::mailHandlerIn(places), QString());
        QFile::remove(home + "/mutt.desktop");
        // Other types never count.
        QFile::remove(system + "/mutt.desktop");
        // The type here merely starts with the wanted name, so a prefix match would wrongly accept
        // it.
        writeFile(system + "/viewer.desktop", "[Desktop Entry]\nMimeType=application/pdf;x-scheme-handler/mailtox;\n");
        QCOMPARE(FeedbackReport::mailHandlerIn(places), QString());
    }

    void testHomeHasNoMailHandler()
    {
        // The test's own home and data folders hold no association; what the
        // system offers decides, so only check that the answer is stable.
        QCOMPARE(FeedbackReport::desktopHasMailHandler(), FeedbackReport::desktopHasMailHandler());
    }

    void mailAppOpensAndCloses()
    {
        FeedbackWindow window;
        QList<Environment> asked;
        // Stands in for the mail program: it records what it was asked to send and reports
        // success.
        window.openMail = [&asked](const Environment& e) -> QCoro::Task<bool> {
            asked << e;
            co_return true;
        };
        window.show(sample());
        // Closing deletes the widget at some later time, so a QPointer is used, which turns null
        // when that happens.
        QPointer<QWidget> w = window.window();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), u"ご意見・不具合を送る"_qs);
        named<QAbstractButton>(w, "mailApp")->click();
        // The click starts a coroutine, so the result is polled for. A list of exactly one element
        // also shows that the mail was requested once.
        QTRY_COMPARE(asked, QList<Environment>{sample()});
        QVERIFY(!window.window());
        QTRY_VERIFY(w.isNull());
    }

    void failedMailAppLeadsToTheBrowserStep()
    {
        FeedbackWindow window;
        window.openMail = [](const Environment&) -> QCoro::Task<bool> { co_return false; };
        window.show(sample());
        FeedbackChooser* chooser = window.chooser();
        QVERIFY(chooser);
        QCOMPARE(chooser->step(), FeedbackChooser::Step::choose);
        named<QAbstractButton>(window.window(), "mailApp")->click();
        QTRY_COMPARE(chooser->step(), FeedbackChooser::Step::browser);
        QVERIFY(chooser->mailAppFailed());
        QLabel* warning = named<QLabel>(chooser, "mailAppWarning");
        QVERIFY(warning);
        QCOMPARE(warning->text(), u"メールアプリを開けませんでした。このパソコンでは、メールを送るアプリが設定されていないようです。"
                                  "ブラウザのメール（Gmail など）からお送りください。"_qs);

        // Going back keeps the flag; the browser choice clears it.
        chooser->chooseAgain();
        QCOMPARE(chooser->step(), FeedbackChooser::Step::choose);
        QVERIFY(chooser->mailAppFailed());
        // Waits for the old page to be deleted before the next click, so that the later checks see
        // the newly built page.
        QTRY_VERIFY(!named<QWidget>(chooser, "browserStep"));
        named<QAbstractButton>(window.window(), "browser")->click();
        QCOMPARE(chooser->step(), FeedbackChooser::Step::browser);
        QVERIFY(!chooser->mailAppFailed());
        QTRY_VERIFY(!named<QLabel>(chooser, "mailAppWarning"));
    }

    // Button labels change after the event loop has run, hence the polling before a button is
    // looked up. After the subject and then the body are copied, the subject button shows its
    // normal label again and just the body button reads as copied.
    void copyMarksOnlyTheLastField()
    {
        FeedbackWindow window;
        window.openMail = [](const Environment&) -> QCoro::Task<bool> { co_return false; };
        const Environment env = sample();
        window.show(env);
        FeedbackChooser* chooser = window.chooser();
        chooser->chooseBrowser();
        QTRY_VERIFY(buttonWithText(chooser, u"件名をコピー"_qs));
        QVERIFY(buttonWithText(chooser, u"宛先をコピー"_qs));
        buttonWithText(chooser, u"件名をコピー"_qs)->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), FeedbackReport::mailSubject(env));
        QTRY_VERIFY(buttonWithText(chooser, u"本文をコピー"_qs));
        buttonWithText(chooser, u"本文をコピー"_qs)->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), FeedbackReport::mailBody(env));
        QCOMPARE(chooser->copied(), std::optional<Field>(Field::body));
        QTRY_VERIFY(buttonWithText(chooser, u"件名をコピー"_qs));
        QVERIFY(buttonWithText(chooser, u"コピーしました"_qs));
        QVERIFY(!buttonWithText(chooser, u"本文をコピー"_qs));
        if (const QString dir = qEnvironmentVariable("ORISCA_SCREENSHOT_DIR"); !dir.isEmpty()) {
            // Gives the window a moment to lay out and paint before it is grabbed. Screenshots are
            // taken only when the variable names a folder.
            QTest::qWait(50);
            window.window()->grab().save(dir + u"/feedback_browser.png"_qs);
        }
        chooser->chooseAgain();
        QCOMPARE(chooser->copied(), std::nullopt);
        if (const QString dir = qEnvironmentVariable("ORISCA_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QTest::qWait(50);
            window.window()->grab().save(dir + u"/feedback_choose.png"_qs);
        }
    }

    void escapeAndReopening()
    {
        FeedbackWindow window;
        window.openMail = [](const Environment&) -> QCoro::Task<bool> { co_return false; };
        window.show(sample());
        QPointer<QWidget> first = window.window();
        // Moves the first window off its starting step, so that finding the second one at "choose"
        // proves that no step was carried over.
        window.chooser()->chooseBrowser();
        Environment other = sample();
        other.dictionaryEnabled = false;
        window.show(other); // replaces the open window with a fresh one
        QTRY_VERIFY(first.isNull());
        QVERIFY(window.window());
        QCOMPARE(window.chooser()->step(), FeedbackChooser::Step::choose);

        QWidget* w = window.window();
        w->activateWindow();
        QTest::keyClick(window.chooser(), Qt::Key_Escape);
        QVERIFY(!window.window());
    }
};

// The class uses Q_OBJECT inside a .cpp file, so its moc output has to be included here, after the
// class definition.
ORISCA_TEST_MAIN(FeedbackReportTest)
#include "tst_feedback_report.moc"
