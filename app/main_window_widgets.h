#pragma once
// The main window's own composite widgets: the job list (rows kept per job
// id) and one watch notice.

#include "app/main_window_state.h"

#include <QFrame>
#include <QHash>
#include <QScrollArea>
#include <QUuid>

#include <functional>

class ConversionViewModel;
class JobRow;
class QLabel;
class QVBoxLayout;

// The list of job rows, newest add first, as tall as its rows up to 320
// pixels and scrolling beyond. A row is made when its job appears, updated in
// place while it stays and removed when it goes.
class JobList : public QScrollArea {
    Q_OBJECT
public:
    explicit JobList(ConversionViewModel& model, QWidget* parent = nullptr);

    // Brings the rows in line with the model's jobs and run state.
    void sync();
    // Handed to every row (JobRow::setPresents).
    void setPresents(std::function<bool(const void*)> presents) { presents_ = std::move(presents); }
    JobRow* row(const QUuid& id) const { return rows_.value(id); }
    // The rows in the order shown.
    QList<JobRow*> rowsInOrder() const;
    // The zero-height element "一覧のいちばん上".
    QWidget* topMarker() const { return top_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitHeight();
    int contentHeight() const;

    ConversionViewModel& model_;
    QWidget* inner_;
    QVBoxLayout* layout_;
    QWidget* top_;
    QHash<QUuid, JobRow*> rows_;
    QHash<QUuid, QFrame*> dividers_;
    QList<QUuid> order_;
    std::function<bool(const void*)> presents_;
};

// One watch notice: a symbol and the notice's text on a tinted rounded box.
class WatchNotice : public QWidget {
    Q_OBJECT
public:
    explicit WatchNotice(QWidget* parent = nullptr);
    void setNotice(const std::optional<見張りの様子>& notice);
    QString text() const;
    bool stopped() const { return stopped_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();
    QLabel* symbol_;
    QLabel* text_;
    bool stopped_ = false;
};
