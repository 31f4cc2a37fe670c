#pragma once
// The page pictures of the line review: pictures of the finished PDF, each
// page drawn with its longer side 2000 pixels, and why a page cannot be
// drawn, with its Japanese explanation.
//
// A main-thread object, one per line review. The file is opened and every
// page drawn on the file work pool: until a page's picture (or the reason it
// cannot be made) is known, image() answers 描いている and pageReady()
// follows. The file is opened once per store; a page that was drawn is not
// drawn again while it stays among the last few shown.

#include "platform/pdf_pages.h"

#include <QImage>
#include <QList>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <variant>
#include <vector>

struct 背景を出せない訳 {
    enum class 種類 {
        そのページが無い,         // the finished PDF has no such page (its page count is kept)
        見つからない,             // no file where the finished PDF should be
        PDFを開けない,            // not a PDF, or no pages
        ページの大きさが取れない, // the page's media box is empty
        読み取りの記録が無い,     // the OCR record has no such page (set by the review)
    };
    種類 種類 = 種類::見つからない;
    int 出力PDFのページ数 = 0;

    bool operator==(const 背景を出せない訳&) const = default;

    // The text for the user; `ページ` is 0-based, `記録のページ数` the number
    // of pages of the OCR record.
    QString 説明(int ページ, int 記録のページ数) const;
};

class PageBackdropStore : public QObject {
    Q_OBJECT
public:
    // The picture is on its way: pageReady() follows.
    struct 描いている {
        bool operator==(const 描いている&) const = default;
    };
    using 結果 = std::variant<QImage, 背景を出せない訳, 描いている>;

    // Pages kept drawn at most (the review shows one at a time).
    static constexpr int keptPictures = 4;

    explicit PageBackdropStore(QString url, QObject* parent = nullptr);

    const QString url;

    // The picture of the 0-based page with its longer side `longSide`, the
    // reason it cannot be made, or 描いている. A page's picture is kept
    // whatever long side is asked later.
    結果 image(int page, int longSide);

Q_SIGNALS:
    // The picture or the reason of `page` is known now.
    void pageReady(int page);

private:
    struct Opened {
        bool missing = false;
        std::shared_ptr<PdfPages> pages;
        std::vector<QSizeF> mediaBoxes; // unrotated, in points; empty sizes for unreadable boxes
        bool emptyDocument = false;     // a PDF without pages
    };
    static Opened openFile(const QString& path);
    void takeOpened(Opened opened);
    void draw(int page, int longSide);

    bool 開こうとした = false;
    bool opening_ = false;
    bool 見つからなかった = false;
    std::shared_ptr<PdfPages> doc;
    std::vector<QSizeF> mediaBoxes_;
    QHash<int, QImage> cache;
    QList<int> recent_;            // pages in the order last asked for, newest last
    QHash<int, 背景を出せない訳> 出せなかった;
    QHash<int, int> waiting_;      // pages asked for while opening, with their long side
    QSet<int> drawing_;
};
