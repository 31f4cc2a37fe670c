#pragma once
// A PDF view: every page one below the other, scaled to the view's width,
// scrolled vertically. Pages are opened and drawn on the file work pool and
// kept only while they are on screen or next to it, so a long document costs
// the memory of a few pages. Text is selected by dragging across it (in the
// text layer's reading order, so down the columns of vertical writing) and
// copied with Ctrl+C.

#include "platform/pdf_pages.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

class PdfView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int margin = 12;      // around the pages
    static constexpr int pageGap = 10;     // between two pages
    static constexpr int keepAround = 2;   // pages kept drawn beyond those on screen

    explicit PdfView(QWidget* parent = nullptr);
    ~PdfView() override;

    // Shows the PDF at `path`, opened again from the file (also when it is
    // the same path: after the file was replaced, the new one is shown).
    // The scroll position is kept when the page count stays the same.
    void setFile(const QString& path);
    void reload() { setFile(path_); }
    QString file() const { return path_; }

    // The document is open (false while opening and when it cannot be opened).
    bool isLoaded() const { return pages_ != nullptr; }
    // Opening ended without a document.
    bool failedToOpen() const { return failed_; }
    int pageCount() const { return pages_ ? pages_->pageCount() : 0; }

    // The selected text ("" when nothing is selected) and copying it.
    QString selectedText() const;
    void copySelection() const;
    void clearSelection();

    // Where page `page` is drawn, in viewport coordinates, and the page
    // point (in PDF points) under a viewport position.
    QRectF pageRect(int page) const;
    std::optional<std::pair<int, QPointF>> pageAt(QPointF viewportPosition) const;

    // Pages drawn and kept, and the bytes they hold (tests, benchmarks).
    int cachedPages() const { return int(images_.size()); }
    qint64 cachedBytes() const;
    // Pages whose picture at the current width is being or waits to be drawn.
    bool isDrawing() const { return drawing_ >= 0; }

Q_SIGNALS:
    // The document was opened (or could not be).
    void opened();
    // A page picture arrived.
    void pageDrawn(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Picture {
        QImage image;
        double scale = 0; // pixels per point it was drawn at
    };
    struct Point {
        int page = 0;
        QPointF at; // in PDF points
    };

    void layOut();
    double scale() const { return scale_; }
    std::pair<int, int> visiblePages() const;
    void drawNext();
    void loadGlyphs(int page);
    void dropFarPages();
    double pixelRatio() const;
    // The glyph range selected on `page`, or none.
    std::optional<std::pair<int, int>> selectionOn(int page) const;

    QString path_;
    std::shared_ptr<PdfPages> pages_;
    bool failed_ = false;
    quint64 generation_ = 0;
    double scale_ = 1;
    QList<double> tops_; // each page's top, in pixels from the top of the document
    double height_ = 0;
    QHash<int, Picture> images_;
    int drawing_ = -1;
    QHash<int, QList<PdfGlyph>> glyphs_;
    QSet<int> loadingGlyphs_;
    std::optional<Point> anchor_;
    std::optional<Point> cursor_;
};
