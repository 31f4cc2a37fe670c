#pragma once
// The main window's own composite widgets: the job list (rows kept per job
// id) and one watch notice.

#include "app/job_row.h"
#include "app/main_window_state.h"

#include <QFrame>
#include <QHash>
#include <QAbstractScrollArea>
#include <QUuid>

#include <vector>

#include <functional>

class ConversionViewModel;
class QLabel;
class QVBoxLayout;

// The list of job rows, newest add first, divided by thin lines. It takes
// the height it is given (never asking for more than its rows need) and
// scrolls beyond.
//
// Only the rows in view exist as widgets. A row that scrolls out of view is
// handed to a job that scrolls in, and its own state (the name field's text)
// is kept by job id until that job shows again; a row with the keyboard focus
// is kept. A change to the model updates the rows of the jobs that changed,
// and only when they are in view. A row's height is measured when it is
// shown; before that the height of a row of the same kind stands in.
class JobList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit JobList(ConversionViewModel& model, QWidget* parent = nullptr);

    // Brings the list in line with the model's jobs and run state.
    void sync();
    // Handed to every row (JobRow::setPresents).
    void setPresents(std::function<bool(const void*)> presents);
    // Shows every row in view again (what the rows offer changed).
    void refreshRows();

    // The row of a job while it is in view, else null.
    JobRow* row(const QUuid& id) const { return live_.value(id); }
    // The rows in view, top to bottom.
    QList<JobRow*> rowsInOrder() const;
    // The zero-height element "一覧のいちばん上", at the top of the content.
    QWidget* topMarker() const { return top_; }
    // The jobs' ids in the order shown.
    QList<QUuid> order() const;
    // Scrolls the least needed to bring the job's row fully into view.
    void scrollToJob(const QUuid& id);
    // The height of all rows with their dividers.
    int contentHeight() const;
    // The height of the first row with its divider (0 without rows).
    int firstRowHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item {
        QUuid id;
        int model = 0;      // position in the model's list
        int height = 0;     // the row's height, without its divider
        quint64 kind = 0;   // what decides the height, besides the width
        bool measured = false;
    };
    void rebuildOrder(const QList<Job>& jobs);
    void changed(int item, const Job& job);
    void settle(Item& item) const;
    void positionRows();
    void updateScrollRange();
    void computeTops() const;
    int measure(JobRow* row) const;
    JobRow* rowFor(const Item& item, const Job& job);
    void release(const QUuid& id);
    bool holdsFocus(JobRow* row) const;

    ConversionViewModel& model_;
    QWidget* top_;
    std::function<bool(const void*)> presents_;
    struct RowContext {
        bool running = false;
        Destination destination = Destination::save;
        bool confirming = false;
        bool operator==(const RowContext&) const = default;
    };
    QList<Job> shown_;                    // the model's list as last seen
    RowContext context_;                  // as last seen
    std::vector<Item> items_;             // in display order
    QHash<QUuid, int> position_;          // display position by job id
    mutable std::vector<int> tops_;       // top of each item, and the total at the end
    mutable bool topsValid_ = false;
    QHash<quint64, int> measuredByKind_;  // the last measured height of each kind
    int measuredWidth_ = -1;
    QHash<QUuid, JobRow*> live_;          // rows bound to a job
    QList<JobRow*> spare_;                // rows free to take another job
    QHash<QUuid, JobRow::OwnState> kept_; // own state of jobs whose row was handed on
    bool positioning_ = false;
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
