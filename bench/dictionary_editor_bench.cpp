// Dictionary editor benchmark: a dictionary of N entries opened in the
// editor. Measures reading the file, making and showing the editor until its
// first paint, one keystroke in a row (the whole file is rewritten and the
// list refreshed), and one scroll step.
//
//   dictionary_editor_bench [entries]   (default 5000)
//
// Runs on the platform the environment names (QT_QPA_PLATFORM=offscreen or
// an X display). HOME and the XDG folders point into a temporary folder.

#include "conversion/app_settings.h"
#include "review/dictionary_store.h"
#include "review/views/dictionary_editor_view.h"
#include "review/views/dictionary_row_list.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

int main(int argc, char** argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, (home.path() + u'/' + QString::fromLatin1(name)).toUtf8());
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;

    {
        DictionaryStore writer;
        QList<DictEntry> entries;
        for (int i = 0; i < count; ++i)
            entries.append(DictEntry::make(QStringLiteral("誤読%1号").arg(i), QStringLiteral("正読%1号").arg(i)));
        writer.entries = entries;
        if (writer.statusMessage->has_value()) {
            std::fprintf(stderr, "could not write the dictionary\n");
            return 1;
        }
    }

    DictionaryStore store;
    AppSettings settings;
    QElapsedTimer t;
    t.start();
    store.load();
    const double loadMs = t.nsecsElapsed() / 1e6;

    t.restart();
    auto* view = new DictionaryEditorView(store, settings, {});
    view->show();
    if (!QTest::qWaitForWindowExposed(view)) {
        std::fprintf(stderr, "editor not exposed\n");
        return 1;
    }
    QCoreApplication::processEvents();
    const double openMs = t.nsecsElapsed() / 1e6;

    DictRow* row = view->rowList()->visibleRows().value(0);
    QLineEdit* field = row->rightField();
    field->setFocus();
    const int keys = 20;
    t.restart();
    for (int i = 0; i < keys; ++i) {
        QTest::keyClicks(field, QStringLiteral("x"));
        QCoreApplication::processEvents();
    }
    const double keyMs = t.nsecsElapsed() / 1e6 / keys;

    t.restart();
    for (int i = 0; i < keys; ++i)
        view->rowList()->setEntries(store.entries.get());
    const double refreshMs = t.nsecsElapsed() / 1e6 / keys;
    t.restart();
    for (int i = 0; i < keys; ++i)
        store.save();
    const double saveMs = t.nsecsElapsed() / 1e6 / keys;

    QScrollBar* bar = view->rowList()->verticalScrollBar();
    const int steps = 200;
    t.restart();
    for (int i = 1; i <= steps; ++i) {
        bar->setValue(bar->maximum() * i / steps);
        QCoreApplication::processEvents();
    }
    const double scrollMs = t.nsecsElapsed() / 1e6 / steps;

    std::printf("entries %d\nread file          %8.2f ms\nopen until painted %8.2f ms (load on show included)\n"
                "one keystroke      %8.2f ms (file rewrite with fsync and list refresh)\n"
                "  of which saving  %8.2f ms\n  of which the list %8.2f ms\n"
                "one scroll step    %8.2f ms\nrow widgets made   %8lld\n",
                count, loadMs, openMs, keyMs, saveMs, refreshMs, scrollMs, static_cast<long long>(view->rowList()->madeRowCount()));
    delete view;
    return 0;
}
