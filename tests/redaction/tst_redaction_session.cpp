// The redaction review session: reading the candidates file (strict types,
// bad boxes dropped), page images and their cache, edits with undo and redo,
// and the boxes file (clamping, outward rounding, order, lost boxes).

#include "common/test_env.h"

#include "foundation/atomic_file.h"
#include "foundation/errors.h"
#include "redaction/redaction_session.h"
#include "redaction/redaction_write_error.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cerrno>

namespace {

// `bbox` holds two corners, x0, y0, x1, y1, and not a size. It is taken as raw JSON so that tests
// can pass too few numbers or a text.
QJsonObject candidate(const QString& id, const QJsonArray& bbox, const QString& kind = QStringLiteral("tel"))
{
    return QJsonObject{{"id", id}, {"kind", kind}, {"text", "03-1234-5678"}, {"bbox", bbox}};
}

// Pages are 100 × 100 unless a test says otherwise, so a box starting at x 120 lies outside.
QJsonObject page(int number, const QJsonArray& candidates, double w = 100, double h = 100)
{
    return QJsonObject{{"page", number}, {"candidates", candidates}, {"img_width", w}, {"img_height", h}};
}

// The 300 and "ab12" set here are expected again in the loaded session and in the boxes file.
QJsonObject file(const QJsonArray& pages)
{
    return QJsonObject{{"version", 1}, {"dpi", 300}, {"pages", pages}, {"src_sha256", "ab12"}};
}

// Built from corners because QRectF's own four numbers end in width and height: rectOf(90, 90,
// 130, 120) is 40 wide and 30 high.
QRectF rectOf(double x0, double y0, double x1, double y1)
{
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

} // namespace

// Tests build JSON with the helpers above, load it through a real file, edit the session and check
// its state or the boxes written. Mind the two ways of naming a page: toggle(), Toggle and undo()
// use the index in the list, while addManualBox() and both files use the page number.
class RedactionSessionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

    // Each call overwrites the same candidates.json. The input PDF is only a path here; none is
    // ever created.
    std::shared_ptr<RedactionSession> loadBytes(const QByteArray& bytes, const QString& input = {})
    {
        const QString path = dir->path() + QStringLiteral("/candidates.json");
        OriscaTest::writeFile(path, bytes);
        return RedactionSession::load(input.isEmpty() ? dir->path() + QStringLiteral("/請求書.pdf") : input,
                                      dir->path(), path);
    }

    std::shared_ptr<RedactionSession> loadObject(const QJsonObject& o)
    {
        return loadBytes(QJsonDocument(o).toJson());
    }

    // Three pages numbered 1, 2 and 5; page 1 has candidates a and b.
    std::shared_ptr<RedactionSession> threePages()
    {
        return loadObject(file({page(1, {candidate("a", {10, 10, 20, 20}), candidate("b", {30, 10, 40, 20})}),
                                page(2, {}), page(5, {candidate("c", {1, 1, 5, 5})})}));
    }

    static QList<QUuid> boxIDs(const RedactionSession& s)
    {
        // Kept in list order, so comparing two results checks positions as well as contents.
        QList<QUuid> ids;
        for (const auto& b : s.manualBoxes.get())
            ids << b.id;
        return ids;
    }

private slots:
    // Runs before every test and every data row. Replacing the pointer also removes the previous
    // folder, so no candidates or boxes file carries over.
    void init() { dir = std::make_unique<QTemporaryDir>(); }

    // --- Loading ---------------------------------------------------------------------------

    void loadKeepsSoundCandidatesAndDropsBadBoxes()
    {
        // Null for an optional field must count as absent and not as a wrong type.
        QJsonObject verticalNull = candidate("v", {1, 2, 3, 4}, "Tel");
        verticalNull.insert("vertical", QJsonValue::Null);
        verticalNull.insert("line_bbox", QJsonValue::Null);
        QJsonObject vertical = candidate("w", {5, 6, 7, 8}, "name");
        vertical.insert("vertical", true);
        vertical.insert("line_bbox", QJsonArray{0, 6, 90, 8});
        vertical.insert("extra", "ignored");
        // y0 and y1 are both 6, so this line box has no height, while the candidate's own box is
        // sound.
        QJsonObject flatLine = candidate("x", {5, 6, 7, 8});
        flatLine.insert("line_bbox", QJsonArray{0, 6, 90, 6});
        const auto s = loadObject(file({page(3, {verticalNull, candidate("zero-width", {10, 20, 10, 40}),
                                                 candidate("three", {10, 20, 30}), vertical}),
                                        page(1, {flatLine, candidate("five", {1, 2, 3, 4, 5})}, 1240, 1754)}));
        QVERIFY(s);
        QCOMPARE(s->pages->size(), 2);
        // Pages keep the order of the file: 3 stays in front of 1.
        QCOMPARE(s->pages->at(0).page, 3);
        QCOMPARE(s->pages->at(1).imageSize, QSizeF(1240, 1754));
        // Six candidates went in. The one without width and those with three and five numbers are
        // dropped, leaving v, w and x.
        QCOMPARE(s->candidateCount(), 3);
        QCOMPARE(s->adoptedCount(), 3);
        const RedactionCandidate& a = s->pages->at(0).candidates.at(0);
        QCOMPARE(a.id, QStringLiteral("v"));
        // The corners (1, 2) and (3, 4) become a position with a size of 2 × 2.
        QCOMPARE(a.rect, QRectF(1, 2, 2, 2));
        QVERIFY(!a.vertical);
        QVERIFY(!a.lineRect);
        QVERIFY(a.adopted);
        QCOMPARE(a.kindLabel(), QStringLiteral("Tel")); // case-sensitive: unknown kinds show as they are
        const RedactionCandidate& b = s->pages->at(0).candidates.at(1);
        QVERIFY(b.vertical);
        QCOMPARE(b.lineRect, std::optional<QRectF>(QRectF(0, 6, 90, 2)));
        const RedactionCandidate& c = s->pages->at(1).candidates.at(0);
        QVERIFY(!c.lineRect); // zero height: no line box, the candidate stays
        QCOMPARE(s->dpi, 300.0);
        QCOMPARE(s->srcSha256, QStringLiteral("ab12"));
        QVERIFY(s->manualBoxes->isEmpty() && s->undoStack->isEmpty() && s->redoStack->isEmpty());
        // Off after loading; lostBoxesStopTheWrite turns it on itself.
        QVERIFY(!s->書庫へ);
    }

    void unreadableFilesGiveNoSession_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        auto json = [](const QJsonObject& o) { return QJsonDocument(o).toJson(); };
        // Each variant below starts from a sound object and changes one thing, so the row's name
        // is the only possible cause of the refusal.
        QJsonObject numericID = candidate("a", {1, 2, 3, 4});
        numericID.insert("id", 7);
        QJsonObject noSha = file({});
        noSha.remove("src_sha256");
        QJsonObject noVersion = file({});
        noVersion.remove("version");
        QJsonObject nullDpi = file({});
        // Null is refused here because dpi is required, unlike the optional vertical and
        // line_bbox, where null passes.
        nullDpi.insert("dpi", QJsonValue::Null);
        // A wrong type inside a box refuses the whole file, whereas a wrong count of numbers only
        // drops that candidate.
        QJsonObject textInBox = candidate("a", {1, 2, 3, "4"});
        QJsonObject verticalText = candidate("a", {1, 2, 3, 4});
        verticalText.insert("vertical", "yes");
        QJsonObject lineBoxText = candidate("a", {1, 2, 3, 4});
        lineBoxText.insert("line_bbox", "0,0,1,1");
        // JSON has a single number type, so a fraction has to be refused by its value.
        QJsonObject pageFraction = page(1, {});
        pageFraction.insert("page", 1.5);
        QJsonObject widthText = page(1, {});
        widthText.insert("img_width", "100");
        QTest::newRow("id is a number") << json(file({page(1, {numericID})}));
        QTest::newRow("no src_sha256") << json(noSha);
        QTest::newRow("no version") << json(noVersion);
        QTest::newRow("dpi null") << json(nullDpi);
        QTest::newRow("text in bbox") << json(file({page(1, {textInBox})}));
        QTest::newRow("vertical is text") << json(file({page(1, {verticalText})}));
        QTest::newRow("line_bbox is text") << json(file({page(1, {lineBoxText})}));
        QTest::newRow("page number 1.5") << json(file({pageFraction}));
        QTest::newRow("width is text") << json(file({widthText}));
        QTest::newRow("pages not a list") << json(QJsonObject{{"version", 1}, {"dpi", 300}, {"pages", 3}, {"src_sha256", "x"}});
        QTest::newRow("a list at the top") << QByteArray("[]");
        QTest::newRow("not JSON") << QByteArray("{\"version\": 1,");
        QTest::newRow("empty") << QByteArray();
    }
    void unreadableFilesGiveNoSession()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!loadBytes(bytes));
    }

    void missingOrSpecialCandidatesFilesGiveNoSession()
    {
        QVERIFY(!RedactionSession::load(dir->path() + "/a.pdf", dir->path(), dir->path() + "/none.json"));
        QVERIFY(!RedactionSession::load(dir->path() + "/a.pdf", dir->path(), dir->path())); // a folder
        const QString fifo = dir->path() + QStringLiteral("/fifo.json");
        // With no writer at the other end, an ordinary open for reading would wait here without
        // end.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(!RedactionSession::load(dir->path() + "/a.pdf", dir->path(), fifo)); // must not block
    }

    void emptyPagesGiveAnEmptySession()
    {
        const auto s = loadObject(file({}));
        // A list without pages is valid: the result is a session with nothing in it, not a null
        // pointer as for a bad file.
        QVERIFY(s);
        QCOMPARE(s->candidateCount(), 0);
        QCOMPARE(s->adoptedCount(), 0);
    }

    void kindLabels_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("label");
        QTest::newRow("tel") << "tel" << "電話番号";
        QTest::newRow("email") << "email" << "メールアドレス";
        QTest::newRow("zip") << "zip" << "郵便番号";
        QTest::newRow("num12") << "num12" << "12桁の番号（マイナンバー等）";
        QTest::newRow("name") << "name" << "氏名";
        QTest::newRow("address") << "address" << "住所";
        QTest::newRow("birthdate") << "birthdate" << "生年月日";
        // A kind without a label of its own is shown as it stands.
        QTest::newRow("unknown") << "passport" << "passport";
        QTest::newRow("capitals") << "Tel" << "Tel";
    }
    void kindLabels()
    {
        QFETCH(QString, kind);
        QFETCH(QString, label);
        QCOMPARE(RedactionCandidate::kindLabel(kind), label);
    }

    // --- Page images ------------------------------------------------------------------------

    void pageImagesLieUnderTheInputStemAndAreCachedOnceRead()
    {
        const auto s = loadBytes(QJsonDocument(file({page(2, {})})).toJson(), QStringLiteral("/x/請求書.v2.pdf"));
        QVERIFY(s);
        // Only the last suffix is cut from the input's name, so ".v2" stays. The input's own
        // folder, /x, plays no part: images lie under the folder given to load().
        const QString expected = QDir::cleanPath(dir->path()) + QStringLiteral("/_work/請求書.v2/img/page2.png");
        QCOMPARE(s->pageImagePath(2), expected);

        // Turns the callback into a return value. If no answer comes within five seconds it
        // returns a 1 × 1 image, so silence is not mistaken for the null image that reports a
        // missing file.
        auto ask = [&](int page) -> QImage {
            std::optional<QImage> got;
            s->requestPageImage(page, this, [&](const QImage& image) { got = image; });
            QTest::qWaitFor([&] { return got.has_value(); }, 5000);
            return got.value_or(QImage(1, 1, QImage::Format_Mono));
        };
        QVERIFY(ask(2).isNull()); // missing: nothing cached
        QVERIFY(!s->cachedPageImage(2));
        // Neither loading nor asking has made the image folder, so the test makes it before
        // saving.
        QVERIFY(QDir().mkpath(QFileInfo(expected).absolutePath()));
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::white);
        QVERIFY(picture.save(expected));
        QCOMPARE(ask(2).size(), QSize(40, 30)); // read again from the disk
        QVERIFY(QFile::remove(expected));
        QCOMPARE(ask(2).size(), QSize(40, 30)); // now from the cache
    }

    void imageCacheKeepsTheMostRecentWithinItsBudget()
    {
        const auto s = loadObject(file({page(1, {}), page(2, {}), page(3, {})}));
        QVERIFY(QDir().mkpath(s->workDir + QStringLiteral("/img")));
        for (int n = 1; n <= 3; ++n) {
            QImage picture(100, 100, QImage::Format_RGB32); // 40,000 bytes
            picture.fill(Qt::white);
            QVERIFY(picture.save(s->pageImagePath(n)));
        }
        // Room for two pictures of 40,000 bytes, not for three.
        s->setImageCacheBudget(90000);
        // The second request for 1 makes it newer than 2, so storing 3 pushes out 2. If reading
        // from the cache did not count as use, 1 would go instead.
        for (int n : {1, 2, 1, 3}) {
            bool done = false;
            s->requestPageImage(n, this, [&](const QImage&) { done = true; });
            // Each request finishes before the next starts, which makes the order of use certain.
            QTRY_VERIFY(done);
        }
        QVERIFY(s->cachedPageImage(1));
        QVERIFY(!s->cachedPageImage(2)); // least recently used
        QVERIFY(s->cachedPageImage(3));
    }

    void specialPageImagesAreNotRead()
    {
        const auto s = loadObject(file({page(1, {})}));
        QVERIFY(QDir().mkpath(s->workDir + QStringLiteral("/img")));
        QCOMPARE(::mkfifo(QFile::encodeName(s->pageImagePath(1)).constData(), 0600), 0);
        // Called directly on the test's own thread, so a read that blocked would hang the test
        // itself.
        QVERIFY(RedactionSession::readPageImage(s->pageImagePath(1)).isNull());
    }

    // --- Edits, undo and redo ---------------------------------------------------------------

    void togglesUndoAndRedo()
    {
        const auto s = threePages();
        for (const char* id : {"a", "b"}) {
            // A toggle takes two steps: toggle() changes the candidate, and record() makes the
            // change undoable. Adding and removing manual boxes record themselves.
            QVERIFY(s->toggle(0, QString::fromLatin1(id)));
            s->record(RedactionSession::Toggle{0, QString::fromLatin1(id)});
        }
        // Three candidates start adopted and two were switched off.
        QCOMPARE(s->adoptedCount(), 1);
        // The answer is the index of the page the change was on, so the caller can show it.
        QCOMPARE(s->undo(), std::optional<int>(0));
        QCOMPARE(s->undo(), std::optional<int>(0));
        QCOMPARE(s->adoptedCount(), 3);
        QCOMPARE(s->redoStack->size(), 2);
        // With nothing left to undo the answer is empty, and the redo stack must stay as it was.
        QCOMPARE(s->undo(), std::nullopt);
        QCOMPARE(s->redoStack->size(), 2);
        // A new change after an undo discards what could be redone.
        s->addManualBox(1, QRectF(1, 1, 10, 10));
        QVERIFY(s->redoStack->isEmpty());
        QCOMPARE(s->redo(), std::nullopt);
    }

    void togglesThatFindNoCandidateChangeNothing()
    {
        const auto s = loadObject(file({page(1, {candidate("a", {1, 1, 5, 5}), candidate("a", {6, 6, 9, 9})})}));
        // The session has one page, so -1 and 1 lie just outside the valid indexes on either side.
        QVERIFY(!s->toggle(-1, "a"));
        QVERIFY(!s->toggle(1, "a"));
        QVERIFY(!s->toggle(0, "zz"));
        QVERIFY(s->toggle(0, "a")); // the first of two equal ids only
        QVERIFY(!s->pages->at(0).candidates.at(0).adopted);
        QVERIFY(s->pages->at(0).candidates.at(1).adopted);
    }

    void removedBoxesComeBackWhereTheyWere()
    {
        const auto s = threePages();
        for (int i = 0; i < 3; ++i)
            s->addManualBox(1, QRectF(i * 10, 0, 5, 5));
        // The order A, B, C before anything is removed.
        const QList<QUuid> abc = boxIDs(*s);
        s->removeManualBox(s->manualBoxes->at(1));
        s->addManualBox(2, QRectF(50, 50, 5, 5));
        QCOMPARE(s->undo(), std::optional<int>(1)); // D goes; page number 2 is index 1
        // A removal has to remember the position as well as the box; putting B back at the end
        // would give A, C, B.
        QCOMPARE(s->undo(), std::optional<int>(0)); // B comes back between A and C
        QCOMPARE(boxIDs(*s), abc);

        // Removing A and B (each at index 0), then undoing twice, gives A, B.
        const auto t = threePages();
        t->addManualBox(1, QRectF(0, 0, 5, 5));
        t->addManualBox(1, QRectF(10, 0, 5, 5));
        const QList<QUuid> ab = boxIDs(*t);
        t->removeManualBox(t->manualBoxes->at(0));
        // B has moved up to index 0 by now, so both removals record index 0. Undone in reverse, B
        // returns first and A is then put in front of it.
        t->removeManualBox(t->manualBoxes->at(0));
        t->undo();
        QCOMPARE(boxIDs(*t), QList<QUuid>{ab[1]});
        t->undo();
        QCOMPARE(boxIDs(*t), ab);
        QCOMPARE(t->manualBoxes->at(0).rect, QRectF(0, 0, 5, 5)); // restored exactly

        // Draw A; remove A; undo; redo; redo.
        const auto u = threePages();
        u->addManualBox(5, QRectF(0, 0, 5, 5));
        // Kept by value, because the list entry is gone by the time the box is needed for the
        // second removal.
        const ManualRedactionBox a = u->manualBoxes->at(0);
        u->removeManualBox(a);
        u->removeManualBox(a); // gone already: nothing recorded
        // One entry for drawing and one for removing; the second removal found nothing and added
        // none.
        QCOMPARE(u->undoStack->size(), 2);
        // Page number 5 is the third page, index 2.
        QCOMPARE(u->undo(), std::optional<int>(2));
        QCOMPARE(u->manualBoxes->size(), 1);
        QCOMPARE(u->redo(), std::optional<int>(2));
        QVERIFY(u->manualBoxes->isEmpty());
        // The undone removal was the only thing to redo. The drawing was never undone, so the
        // second redo finds nothing.
        QCOMPARE(u->redo(), std::nullopt);
    }

    void undoOfABoxOnAMissingPageNumberGivesNoPage()
    {
        const auto s = threePages();
        s->addManualBox(7, QRectF(0, 0, 5, 5));
        // The box is taken away although no page has number 7. An empty answer therefore does not
        // always mean that nothing was undone.
        QCOMPARE(s->undo(), std::nullopt);
        QVERIFY(s->manualBoxes->isEmpty());
    }

    void aHundredTogglesUndoBackToTheLoadedState()
    {
        const auto s = threePages();
        // A copy by value, which later toggles of the session leave alone.
        const QList<RedactionPage> loaded = s->pages.get();
        for (int i = 0; i < 100; ++i) {
            const QString id = i % 3 == 0 ? QStringLiteral("a") : QStringLiteral("b");
            QVERIFY(s->toggle(0, id));
            s->record(RedactionSession::Toggle{0, id});
        }
        // The work happens in the condition. The loop ends at the first empty answer, which is
        // safe to rely on here because every toggle was on page index 0.
        while (s->undo()) {
        }
        QVERIFY(s->pages.get() == loaded);
        // All 100 changes are still there to redo, so the history was not cut short.
        QCOMPARE(s->redoStack->size(), 100);
    }

    // --- Boxes file -------------------------------------------------------------------------

    void pixelBoxClampsAndRoundsOutward_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<QList<double>>("box"); // empty: lost
        // The right edge is 10.2 + 30.1 = 40.3 and the bottom 25.7. Lower edges round down and
        // upper ones up, so the box covers every pixel it touches: 10, 20, 41, 26.
        QTest::newRow("rounds outward") << QRectF(10.2, 20.7, 30.1, 5) << QSizeF(100, 100) << QList<double>{10, 20, 41, 26};
        QTest::newRow("clamped at the origin") << rectOf(-5, -5, 20, 20) << QSizeF(100, 100) << QList<double>{0, 0, 20, 20};
        // 10.2 and 10.5 lie in the same pixel; rounding outward gives 10 to 11, where rounding to
        // the nearest could leave no width.
        QTest::newRow("sliver becomes a pixel") << rectOf(10.2, 5, 10.5, 9) << QSizeF(100, 100) << QList<double>{10, 5, 11, 9};
        // Both x edges are cut to 100, which leaves no width, so the box is lost.
        QTest::newRow("right of the image") << rectOf(120, 10, 130, 20) << QSizeF(100, 100) << QList<double>{};
        // Clamping comes before rounding: 130 is cut to the image's 100.5 and then rounded up to
        // 101.
        QTest::newRow("clamped at the far edge") << rectOf(90, 90, 130, 120) << QSizeF(100.5, 100) << QList<double>{90, 90, 101, 100};
        QTest::newRow("image without width") << rectOf(1, 1, 5, 5) << QSizeF(0, 100) << QList<double>{};
    }
    void pixelBoxClampsAndRoundsOutward()
    {
        QFETCH(QRectF, rect);
        QFETCH(QSizeF, image);
        QFETCH(QList<double>, box);
        const auto got = RedactionSession::pixelBox(rect, image);
        if (box.isEmpty()) {
            QVERIFY(!got);
        } else {
            QVERIFY(got);
            // Copied into a QList so that a failure prints the type the column uses.
            QCOMPARE(QList<double>(got->begin(), got->end()), box);
        }
    }

    void boxesFileHoldsAdoptedAndManualBoxesInReadingOrder()
    {
        // Given out of order twice over: page 2 before page 1, and "low" before "high". The file
        // must not depend on this order.
        const auto s = loadObject(file({page(2, {candidate("low", {10, 50, 20, 60}), candidate("off", {1, 1, 2, 2}),
                                                 candidate("high", {10, 10, 20, 20})}),
                                        page(1, {candidate("p1", {5, 300, 9, 310})}, 400, 400)}));
        s->toggle(0, "off");
        s->addManualBox(2, rectOf(3, 10, 8, 15)); // same y0 as "high", smaller x0
        s->addManualBox(1, rectOf(1, 1, 9, 9));
        s->removeManualBox(s->manualBoxes->at(1)); // removed: neither counted nor written
        const QString path = dir->path() + QStringLiteral("/boxes.json");
        s->writeBoxes(path);
        const QByteArray bytes = OriscaTest::readFile(path);
        // Indented JSON would contain line breaks.
        QVERIFY(!bytes.contains('\n')); // compact
        const QJsonObject o = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(o.value("version").toInt(), 1);
        QCOMPARE(o.value("dpi").toDouble(), 300.0);
        QCOMPARE(o.value("src_sha256").toString(), QStringLiteral("ab12"));
        // Sorted by page, then y0, then x0: the manual box at x 3 precedes "high" at x 10, both at
        // y 10, and "low" at y 50 ends the list. The candidate switched off and the removed box
        // are absent.
        const QJsonArray expected{
            QJsonObject{{"page", 1}, {"bbox", QJsonArray{5, 300, 9, 310}}},
            QJsonObject{{"page", 2}, {"bbox", QJsonArray{3, 10, 8, 15}}},
            QJsonObject{{"page", 2}, {"bbox", QJsonArray{10, 10, 20, 20}}},
            QJsonObject{{"page", 2}, {"bbox", QJsonArray{10, 50, 20, 60}}},
        };
        QCOMPARE(o.value("boxes").toArray(), expected);
    }

    void nothingToBlackOutStillWritesAFile()
    {
        const auto s = loadObject(file({page(1, {candidate("a", {1, 1, 5, 5})})}));
        s->toggle(0, "a");
        const QString path = dir->path() + QStringLiteral("/boxes.json");
        // Leaving nothing to black out is a choice and not a loss, so no error is raised, unlike
        // in lostBoxesStopTheWrite.
        s->writeBoxes(path);
        QCOMPARE(QJsonDocument::fromJson(OriscaTest::readFile(path)).object().value("boxes").toArray(), QJsonArray());
    }

    void lostBoxesStopTheWrite_data()
    {
        QTest::addColumn<QJsonObject>("candidates");
        QTest::addColumn<int>("manualPage");   // 0: no manual box
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("dropped");
        // x from 120 to 130 lies beyond the width of 100, so one of the three requested boxes
        // cannot be made.
        QTest::newRow("one of three outside")
            << file({page(1, {candidate("a", {1, 1, 5, 5}), candidate("b", {120, 1, 130, 5}), candidate("c", {6, 6, 9, 9})})})
            << 0 << 3 << 1;
        QTest::newRow("the only one outside") << file({page(1, {candidate("a", {120, 1, 130, 5})})}) << 0 << 1 << 1;
        // One candidate and one manual box make two requested. No page 9 exists to give an image
        // size, so the manual box is dropped.
        QTest::newRow("manual box on a missing page") << file({page(1, {candidate("a", {1, 1, 5, 5})})}) << 9 << 2 << 1;
        // Without a height no box on the page can be placed, so both are lost.
        QTest::newRow("page without height") << file({page(1, {candidate("a", {1, 1, 5, 5}), candidate("b", {6, 6, 9, 9})}, 100, 0)})
                                             << 0 << 2 << 2;
    }
    void lostBoxesStopTheWrite()
    {
        QFETCH(QJsonObject, candidates);
        QFETCH(int, manualPage);
        QFETCH(int, requested);
        QFETCH(int, dropped);
        const auto s = loadObject(candidates);
        if (manualPage)
            s->addManualBox(manualPage, QRectF(1, 1, 10, 10));
        const QString path = dir->path() + QStringLiteral("/boxes.json");
        // Contents to recognise later: a refused write must leave the file of an earlier run as it
        // was.
        OriscaTest::writeFile(path, "earlier");
        try {
            s->writeBoxes(path);
            QFAIL("no error");
        } catch (const RedactionWriteError& error) {
            QCOMPARE(error, RedactionWriteError(requested, dropped));
            // With some boxes left the text gives both counts, as in the rows 3/1 and 2/1. When
            // all are lost, 1/1 and 2/2, it says that none could be made.
            const QString lead = dropped < requested
                ? QStringLiteral("黒く塗るはずの%1か所のうち、%2か所が").arg(requested).arg(dropped)
                : QStringLiteral("黒く塗る場所を1か所も作れませんでした。");
            QVERIFY(error.画面に出す文().startsWith(lead));
            QVERIFY(error.画面に出す文().endsWith(QStringLiteral("「黒く塗って書き出す」を押してください。")));
        }
        QCOMPARE(OriscaTest::readFile(path), QByteArray("earlier"));
        // Filing into the vault, the text names the button the review shows then.
        s->書庫へ = true;
        try {
            s->writeBoxes(path);
            QFAIL("no error");
        } catch (const RedactionWriteError& error) {
            // The session's flag travels with the error, which picks its closing words from it.
            QVERIFY(error.書庫へ);
            QVERIFY(error.画面に出す文().endsWith(QStringLiteral("「黒く塗ってObsidian書庫に入れる」を押してください。")));
        }
    }

    void aFailedWriteRaisesTheFileError()
    {
        const auto s = loadObject(file({}));
        const QString path = dir->path() + QStringLiteral("/boxes.json");
        OriscaTest::writeFile(path, "earlier");
        // Makes the atomic writer behave as if the disk were full. Nothing was requested, so no
        // box can be lost and the write gets as far as the file.
        AtomicFileFaults::setWriteFault([] { return ENOSPC; });
        QVERIFY_THROWS_EXCEPTION(FileSystemError, s->writeBoxes(path));
        // The fault is set for the whole process and would reach later writes if it were left on.
        AtomicFileFaults::setWriteFault({});
        QCOMPARE(OriscaTest::readFile(path), QByteArray("earlier"));
        // The two are candidates.json and boxes.json. Hidden files are listed too, since a
        // leftover temporary could have a name starting with a dot.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary left
    }
};

ORISCA_TEST_MAIN(RedactionSessionTest)
#include "tst_redaction_session.moc"
