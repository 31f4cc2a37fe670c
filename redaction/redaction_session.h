#pragma once
// The review of one redaction: the engine's candidate boxes (each adopted or
// not), the boxes the user draws by hand, the undo and redo history and the
// page images, read from what the detection step left in its work folder.
// The boxes file that the export step reads is written from it.
//
// Coordinates are page-image pixels: origin top-left, x to the right, y
// downward. A main-thread object; views observe its published fields.

#include "foundation/observed.h"

#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

// One place the engine proposes to black out.
struct RedactionCandidate {
    QString id;                    // unique within its page
    QString kind;                  // "tel", "email", "zip", "num12", "name", "address", "birthdate", or any text
    QString text;                  // the text found there
    QRectF rect;                   // the box to black out
    std::optional<QRectF> lineRect; // the whole text line, when the file gives a sound one
    bool vertical = false;
    bool adopted = true;

    bool operator==(const RedactionCandidate&) const = default;

    // The label the review shows for the kind (the kind itself when unknown).
    QString kindLabel() const;
    static QString kindLabel(const QString& kind);
};

struct RedactionPage {
    int page = 0;         // the page number as the candidates file gives it (not an index)
    QSizeF imageSize;     // pixel size of the page image
    QList<RedactionCandidate> candidates;

    bool operator==(const RedactionPage&) const = default;
};

// A box the user drew.
struct ManualRedactionBox {
    QUuid id = QUuid::createUuid();
    int page = 0; // page number, not index
    QRectF rect;

    bool operator==(const ManualRedactionBox&) const = default;
};

class RedactionSession : public QObject {
public:
    // One user change, as undo and redo replay it.
    struct Toggle {
        int pageIndex = 0;
        QString candidateID;
        bool operator==(const Toggle&) const = default;
    };
    struct Add {
        ManualRedactionBox box;
        bool operator==(const Add&) const = default;
    };
    struct Remove {
        ManualRedactionBox box;
        int at = 0; // its index in manualBoxes when it was removed
        bool operator==(const Remove&) const = default;
    };
    using Edit = std::variant<Toggle, Add, Remove>;

    // One line of the boxes file: [x0, y0, x1, y1] in whole pixels.
    struct Box {
        int page = 0;
        std::array<double, 4> bbox{};
        bool operator==(const Box&) const = default;
    };

    // Reads the candidates file of a detection run in `temp` for the PDF
    // `input`. Nothing on any failure (unreadable, not JSON, a required key
    // missing or of the wrong type); candidates whose box is not four numbers
    // with positive width and height are left out. Every candidate starts
    // adopted.
    static std::shared_ptr<RedactionSession> load(const QString& input, const QString& temp,
                                                  const QString& candidatesFile);

    const QUuid id = QUuid::createUuid();
    const QString input;
    const QString temp;
    const QString workDir; // temp/_work/<input stem>: the page images lie under img/
    const double dpi;
    const QString srcSha256;

    Observed<QList<RedactionPage>> pages;           // only the adopted flags ever change
    Observed<QList<ManualRedactionBox>> manualBoxes;
    bool 書庫へ = false;                             // the result goes into the vault
    Observed<QList<Edit>> undoStack;                 // newest last
    Observed<QList<Edit>> redoStack;                 // most recently undone last

    int candidateCount() const;
    int adoptedCount() const;

    // --- Page images ---
    // The image file of page number `page`: workDir/img/page<N>.png.
    QString pageImagePath(int page) const;
    // The image of `page` when it is in the cache.
    std::optional<QImage> cachedPageImage(int page) const;
    // The image of `page`, read off the main thread on first use: `done` runs
    // on the main thread (while `context` lives) with the image, or a null
    // image when it cannot be read; then nothing is cached and the next
    // request reads the disk again. Runs `done` at once for a cached page.
    void requestPageImage(int page, QObject* context, std::function<void(const QImage&)> done);
    // Images are kept up to this many bytes; the least recently used go first
    // (the last one asked for always stays).
    void setImageCacheBudget(qint64 bytes) { imageBudget_ = bytes; }
    // Reads an image file, taking regular files only (a FIFO would block).
    static QImage readPageImage(const QString& path);

    // --- Edits ---
    // Flips the adopted flag of the first candidate `candidateID` of the page
    // at `pageIndex`; false (and nothing changed) when there is none.
    bool toggle(int pageIndex, const QString& candidateID);
    // Adds a user change to the history and empties the redo stack.
    void record(const Edit& edit);
    void addManualBox(int page, const QRectF& rect);
    void removeManualBox(const ManualRedactionBox& box);
    // The page index the undone or redone edit touched; nothing when the
    // stack was empty or no page has that number.
    std::optional<int> undo();
    std::optional<int> redo();
    std::optional<int> apply(const Edit& edit, bool forward);

    // --- Boxes file ---
    // `rect` clamped to the image and rounded outward to whole pixels;
    // nothing when no area is left.
    static std::optional<std::array<double, 4>> pixelBox(const QRectF& rect, const QSizeF& imageSize);
    // The boxes to write, sorted by page, y0, x0; raises RedactionWriteError
    // when some adopted candidate or manual box has no place on its page.
    QList<Box> boxesToWrite() const;
    // The boxes file's bytes (compact JSON).
    QByteArray boxesFile() const;
    // Writes the boxes file atomically to `path`. Raises RedactionWriteError
    // (nothing is written) or FileSystemError.
    void writeBoxes(const QString& path) const;

private:
    RedactionSession(QString input, QString temp, double dpi, QString srcSha256, QList<RedactionPage> pages);
    std::optional<int> pageIndexOf(int page) const;
    void storeImage(int page, const QImage& image);

    struct Waiter {
        QPointer<QObject> context;
        std::function<void(const QImage&)> done;
    };
    QHash<int, QImage> imageCache_;
    QList<int> imageOrder_; // least recently used first
    QHash<int, QList<Waiter>> imageWaiters_;
    qint64 imageBudget_ = qint64(320) << 20;
};
