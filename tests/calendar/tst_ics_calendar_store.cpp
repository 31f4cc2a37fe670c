// The iCalendar folder store: the files it writes, parsed back with libical
// and read by a second reader (Python's icalendar); its folders, its
// consent record with the consent question and the administrator's
// restriction; a failed write leaves nothing behind.

#include "common/test_env.h"

#include "calendar/calendar_store_settings.h"
#include "calendar/ics_calendar_store.h"
#include "foundation/atomic_file.h"
#include "foundation/errors.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <libical/ical.h>

#include <cerrno>

namespace {

// Japan has no clock change, so each UTC time expected below is the local time minus nine hours.
const QTimeZone tokyo("Asia/Tokyo");

QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2025, 4, day), QTime(hour, minute), tokyo);
}

書き込む予定 wholeDayEvent()
{
    書き込む予定 r;
    r.入れる先 = 入れる先::カレンダー;
    r.件名 = QStringLiteral("水道料金のお支払い 納期限");
    // Start and end are the same midnight; the day after, which iCalendar wants as the exclusive
    // DTEND, is added by the writer: 20250430 gives 20250501.
    r.開始 = r.終了 = at(30, 0, 0);
    r.終日 = true;
    r.メモ = QStringLiteral("PDFの要約（AIの下書き・原本で確かめてください）：\n4月末までに支払う。");
    // Counted from midnight: 54000 seconds are 15 hours, so the alert comes at 09:00 on the day
    // before.
    r.通知の秒 = {-54000};
    r.暦 = tokyo;
    return r;
}

書き込む予定 timedEvent()
{
    書き込む予定 r;
    r.入れる先 = 入れる先::カレンダー;
    r.件名 = QStringLiteral("さくら歯科 予約");
    r.開始 = at(10, 14, 0);
    r.終了 = at(10, 15, 30);
    r.場所 = QStringLiteral("さくら歯科");
    r.通知の秒 = {-86400, -3600};
    r.暦 = tokyo;
    return r;
}

書き込む予定 reminder(bool wholeDay)
{
    書き込む予定 r;
    r.入れる先 = 入れる先::リマインダー;
    r.件名 = QStringLiteral("保険証 有効期限");
    // A reminder has one due time, so start and end are equal in both forms.
    r.開始 = r.終了 = wholeDay ? at(1, 0, 0) : at(1, 9, 30);
    r.終日 = wholeDay;
    r.場所 = QStringLiteral("市役所");
    r.メモ = QStringLiteral("窓口は2階");
    // The timed form alerts at 09:30 on 31 March and at 08:30 on 1 April.
    r.通知の秒 = wholeDay ? QList<double>{-54000} : QList<double>{-86400, -3600};
    r.暦 = tokyo;
    return r;
}

// What libical reads back from the text: the item's properties by name,
// each as "PARAMS:value" with the parameters libical reports.
struct Parsed {
    QString kind;
    // One value per name, so a property that occurs twice keeps the last one read.
    QMap<QString, QString> props;
    QStringList triggers;
    bool hasTimezone = false;
};

// Text libical cannot parse gives an empty result, whose blank kind then fails the comparison in
// the test.
Parsed parse(const QByteArray& text)
{
    Parsed out;
    icalcomponent* cal = icalparser_parse_string(text.constData());
    if (!cal)
        return out;
    out.hasTimezone = icalcomponent_get_first_component(cal, ICAL_VTIMEZONE_COMPONENT) != nullptr;
    icalcomponent* item = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
    // Decided before the fallback below, since item is replaced by the VTODO when there is no
    // VEVENT.
    out.kind = item ? QStringLiteral("VEVENT") : QStringLiteral("VTODO");
    if (!item)
        item = icalcomponent_get_first_component(cal, ICAL_VTODO_COMPONENT);
    // This walks the item's own properties only. An alarm's properties belong to its VALARM, so a
    // DESCRIPTION there cannot overwrite the item's.
    for (icalproperty* p = icalcomponent_get_first_property(item, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(item, ICAL_ANY_PROPERTY)) {
        QString params;
        for (icalparameter* a = icalproperty_get_first_parameter(p, ICAL_ANY_PARAMETER); a;
             a = icalproperty_get_next_parameter(p, ICAL_ANY_PARAMETER))
            params += QString::fromUtf8(icalparameter_as_ical_string(a)) + u';';
        // The value kind goes in front, so a DATE-TIME is told apart from a DATE; a timed start
        // reads DATE-TIME TZID=Asia/Tokyo;20250410T140000.
        const icalvalue* v = icalproperty_get_value(p);
        const QString kind = QString::fromUtf8(icalvalue_kind_to_string(icalvalue_isa(v)));
        out.props.insert(QString::fromUtf8(icalproperty_get_property_name(p)),
                         kind + u' ' + params + QString::fromUtf8(icalproperty_get_value_as_string(p)));
    }
    // Triggers keep the order of the alarms in the text. Trimming takes off the line end that
    // libical puts after a property.
    for (icalcomponent* a = icalcomponent_get_first_component(item, ICAL_VALARM_COMPONENT); a;
         a = icalcomponent_get_next_component(item, ICAL_VALARM_COMPONENT))
        out.triggers << QString::fromUtf8(icalproperty_as_ical_string(
                                              icalcomponent_get_first_property(a, ICAL_TRIGGER_PROPERTY)))
                            .trimmed();
    // Frees the item, its properties and its alarms too, so every text must be copied into a
    // QString before this line.
    icalcomponent_free(cal);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(書き込む予定)

class IcsCalendarStoreTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;

    // The settings object is shared by all tests here, so a folder or an answer set in one could
    // otherwise decide the outcome of the next.
    static void clearSettings()
    {
        for (入れる先 先 : 入れる先の全部) {
            CalendarStoreSettings::shared().setFolder(先, std::nullopt);
            CalendarStoreSettings::shared().forgetAccess(先);
        }
    }

private slots:
    // QTest calls this before every test function and every data row; the new temporary folder
    // replaces and deletes the one before.
    void init()
    {
        root = std::make_unique<QTemporaryDir>();
        qunsetenv("XDG_CONFIG_DIRS");
        clearSettings();
    }
    // Runs after a failing test too, so an injected write fault or a policy path cannot leak into
    // the next one.
    void cleanup()
    {
        AtomicFileFaults::setWriteFault({});
        qunsetenv("XDG_CONFIG_DIRS");
        clearSettings();
    }

    void libicalReadsBackWhatWasWritten_data()
    {
        QTest::addColumn<書き込む予定>("record");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("expected"); // "NAME=value kind params:value" entries that must be there
        QTest::addColumn<QStringList>("triggers");
        QTest::addColumn<bool>("timezone");

        // DATE values carry no zone, so no VTIMEZONE is expected. The backslash and n in the
        // description are the escape iCalendar uses for a line feed in text.
        QTest::newRow("whole-day event") << wholeDayEvent() << "VEVENT"
                                         << QStringList{"DTSTART=DATE VALUE=DATE;20250430", "DTEND=DATE VALUE=DATE;20250501",
                                                        "SUMMARY=TEXT 水道料金のお支払い 納期限",
                                                        "DESCRIPTION=TEXT PDFの要約（AIの下書き・原本で確かめてください）：\\n4月末までに支払う。"}
                                         << QStringList{"TRIGGER:-PT15H"} << false;
        // TZID refers to a zone by name, so the text must hold a VTIMEZONE as well.
        QTest::newRow("timed event") << timedEvent() << "VEVENT"
                                     << QStringList{"DTSTART=DATE-TIME TZID=Asia/Tokyo;20250410T140000",
                                                    "DTEND=DATE-TIME TZID=Asia/Tokyo;20250410T153000",
                                                    "LOCATION=TEXT さくら歯科"}
                                     << QStringList{"TRIGGER:-P1D", "TRIGGER:-PT1H"} << true;
        // Reminder alarms are absolute UTC times: 09:00 in Tokyo on 31 March is 00:00Z. The place
        // becomes the first line of the description, as the item gets no LOCATION.
        QTest::newRow("whole-day reminder") << reminder(true) << "VTODO"
                                            << QStringList{"DUE=DATE VALUE=DATE;20250401", "STATUS=STATUS NEEDS-ACTION",
                                                           "DESCRIPTION=TEXT 場所：市役所\\n窓口は2階"}
                                            << QStringList{"TRIGGER;VALUE=DATE-TIME:20250331T000000Z"} << false;
        // 09:30 minus a day is 31 March 00:30Z, and minus an hour is 08:30 on 1 April, which is
        // still 31 March in UTC, 23:30Z.
        QTest::newRow("timed reminder") << reminder(false) << "VTODO"
                                        << QStringList{"DUE=DATE-TIME TZID=Asia/Tokyo;20250401T093000"}
                                        << QStringList{"TRIGGER;VALUE=DATE-TIME:20250331T003000Z",
                                                       "TRIGGER;VALUE=DATE-TIME:20250331T233000Z"}
                                        << true;
    }
    void libicalReadsBackWhatWasWritten()
    {
        QFETCH(書き込む予定, record);
        QFETCH(QStringList, expected);
        const QByteArray text = iCalendarの文(record, QStringLiteral("uid-1"), QDateTime::currentDateTimeUtc());
        const Parsed parsed = parse(text);
        QTEST(parsed.kind, "kind");
        for (const QString& e : expected) {
            // Splits at the first equals sign only; later ones, as in TZID=Asia/Tokyo, stay in the
            // value.
            const QString name = e.section(u'=', 0, 0);
            QVERIFY2(parsed.props.contains(name), qPrintable(name + QStringLiteral(" missing in\n") + QString::fromUtf8(text)));
            QCOMPARE(parsed.props.value(name), e.section(u'=', 1));
        }
        QCOMPARE(parsed.props.value(QStringLiteral("UID")), QStringLiteral("TEXT uid-1"));
        // The stamp is the current time, so only its presence is checked.
        QVERIFY(parsed.props.contains(QStringLiteral("DTSTAMP")));
        QTEST(parsed.triggers, "triggers");
        QTEST(parsed.hasTimezone, "timezone");
        if (record.入れる先 == 入れる先::リマインダー) {
            QVERIFY(!parsed.props.contains(QStringLiteral("DTSTART")));
            QVERIFY(!parsed.props.contains(QStringLiteral("DTEND")));
            QVERIFY(!parsed.props.contains(QStringLiteral("LOCATION")));
        }
    }

    void anotherReaderReadsTheStoredFiles()
    {
        // Written through the store into its default folders, then read by
        // Python's icalendar, a reader that shares no code with libical.
        CalendarStoreSettings::shared().grantAccess(入れる先::カレンダー);
        CalendarStoreSettings::shared().grantAccess(入れる先::リマインダー);
        IcsCalendarStore store(CalendarStoreSettings::shared(), {});
        const QList<書き込む予定> records{wholeDayEvent(), timedEvent(), reminder(true), reminder(false)};
        for (const 書き込む予定& r : records)
            store.save(r, *store.defaultCollection(r.入れる先));

        // The script prints one JSON array. An alarm set relative to the start comes out as
        // seconds, one at a fixed time as an ISO text, and the final sort by kind, summary and
        // then start or due fixes the order the checks below index into.
        const QString script = QStringLiteral(R"(
import json, sys, pathlib, icalendar
out = []
for folder in sys.argv[1:]:
    for path in sorted(pathlib.Path(folder).glob("*.ics")):
        cal = icalendar.Calendar.from_ical(path.read_bytes())
        for item in cal.walk():
            if item.name not in ("VEVENT", "VTODO"):
                continue
            def val(name):
                v = item.get(name)
                if v is None:
                    return None
                d = v.dt if hasattr(v, "dt") else v
                return d.isoformat() if hasattr(d, "isoformat") else str(d)
            alarms = []
            for a in item.walk("VALARM"):
                t = a.get("TRIGGER")
                alarms.append(str(t.dt.total_seconds()) if hasattr(t.dt, "total_seconds") else t.dt.isoformat())
            out.append({"kind": item.name, "uid": str(item["UID"]), "file": path.stem,
                        "summary": str(item["SUMMARY"]), "start": val("DTSTART"), "end": val("DTEND"),
                        "due": val("DUE"), "description": val("DESCRIPTION"), "alarms": sorted(alarms)})
print(json.dumps(sorted(out, key=lambda o: (o["kind"], o["summary"], o["start"] or o["due"])), ensure_ascii=False))
)");
        QProcess python;
        // Debian's interpreter, where python3-icalendar is installed.
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), script, CalendarStoreSettings::defaultFolder(入れる先::カレンダー),
                      CalendarStoreSettings::defaultFolder(入れる先::リマインダー)});
        QVERIFY(python.waitForFinished(30000));
        // A nonzero exit also covers a missing icalendar module; the interpreter's message then
        // becomes the failure text.
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        const QJsonArray items = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
        // The script reads each .ics file in both default folders, so files left there by another
        // test would raise this count.
        QCOMPARE(items.size(), 4);
        // By the sort, 0 and 1 are the events, 2 and 3 the reminders. The reminders share a
        // summary, so the due text decides: 2025-04-01 sorts before 2025-04-01T09:30:00+09:00.
        auto item = [&](int i) { return items.at(i).toObject(); };
        for (int i = 0; i < 4; ++i)
            QCOMPARE(item(i).value("uid").toString(), item(i).value("file").toString()); // <UID>.ics

        // Events: the dental appointment (timed, in Tokyo), then the bill (a whole day, exclusive end).
        QCOMPARE(item(0).value("kind").toString(), QStringLiteral("VEVENT"));
        QCOMPARE(item(0).value("start").toString(), QStringLiteral("2025-04-10T14:00:00+09:00"));
        QCOMPARE(item(0).value("end").toString(), QStringLiteral("2025-04-10T15:30:00+09:00"));
        // The alarms are sorted as text, so -3600.0 comes before -86400.0.
        QCOMPARE(item(0).value("alarms").toArray(), (QJsonArray{"-3600.0", "-86400.0"}));
        QCOMPARE(item(1).value("summary").toString(), QStringLiteral("水道料金のお支払い 納期限"));
        QCOMPARE(item(1).value("start").toString(), QStringLiteral("2025-04-30"));
        QCOMPARE(item(1).value("end").toString(), QStringLiteral("2025-05-01"));
        QCOMPARE(item(1).value("description").toString(), wholeDayEvent().メモ.value());
        QCOMPARE(item(1).value("alarms").toArray(), (QJsonArray{"-54000.0"}));
        // Reminders: due a day or a time, alarms at absolute times, notes with the place first.
        QCOMPARE(item(2).value("kind").toString(), QStringLiteral("VTODO"));
        QCOMPARE(item(2).value("due").toString(), QStringLiteral("2025-04-01"));
        QCOMPARE(item(2).value("description").toString(), QStringLiteral("場所：市役所\n窓口は2階"));
        QCOMPARE(item(2).value("alarms").toArray(), (QJsonArray{"2025-03-31T00:00:00+00:00"}));
        QCOMPARE(item(3).value("due").toString(), QStringLiteral("2025-04-01T09:30:00+09:00"));
        QCOMPARE(item(3).value("alarms").toArray(),
                 (QJsonArray{"2025-03-31T00:30:00+00:00", "2025-03-31T23:30:00+00:00"}));
    }

    void collectionsAreTheChosenFoldersOrTheDefaults()
    {
        CalendarStoreSettings& settings = CalendarStoreSettings::shared();
        IcsCalendarStore store(settings, {});
        // The default folder is made on demand.
        const QString events = CalendarStoreSettings::defaultFolder(入れる先::カレンダー);
        // Removed first, so that the folder found afterwards can only have been made by the call.
        QDir(events).removeRecursively();
        QCOMPARE(store.defaultCollection(入れる先::カレンダー), std::optional(events));
        QVERIFY(QFileInfo(events).isDir());
        // A chosen folder is used as it is, and never made.
        const QString chosen = root->path() + QStringLiteral("/synced/personal");
        settings.setFolder(入れる先::カレンダー, chosen);
        QCOMPARE(store.defaultCollection(入れる先::カレンダー), std::nullopt);
        QVERIFY(!QFileInfo::exists(chosen));
        QVERIFY(QDir().mkpath(chosen));
        // The same store finds the folder once it exists, so the check is made on each call and
        // not when the store is built.
        QCOMPARE(store.defaultCollection(入れる先::カレンダー), std::optional(chosen));
        // A file where the folder should be is no collection.
        const QString file = root->path() + QStringLiteral("/tasks");
        QFile f(file);
        // Opening for writing is enough to create the file.
        QVERIFY(f.open(QIODevice::WriteOnly));
        settings.setFolder(入れる先::リマインダー, file);
        QCOMPARE(store.defaultCollection(入れる先::リマインダー), std::nullopt);
        settings.setFolder(入れる先::リマインダー, std::nullopt);
        QCOMPARE(settings.folder(入れる先::リマインダー), CalendarStoreSettings::defaultFolder(入れる先::リマインダー));
    }

    void consentIsAskedOnceAndRecorded()
    {
        CalendarStoreSettings& settings = CalendarStoreSettings::shared();
        QList<入れる先> asked;
        bool grant = false;
        // The lambda holds grant by reference, so changing it later changes the answer this same
        // store gets.
        IcsCalendarStore store(settings, [&](入れる先 先) {
            asked << 先;
            return QtFuture::makeReadyFuture(grant);
        });
        QCOMPARE(store.authorizationStatus(入れる先::カレンダー), 許可の様子::未定);
        QVERIFY(!QCoro::waitFor(store.requestAccess(入れる先::カレンダー)));
        // A refusal is recorded too: the status turns from 未定 to 拒否 and does not stay open.
        QCOMPARE(store.authorizationStatus(入れる先::カレンダー), 許可の様子::拒否);
        grant = true;
        QVERIFY(QCoro::waitFor(store.requestAccess(入れる先::リマインダー)));
        QCOMPARE(store.authorizationStatus(入れる先::リマインダー), 許可の様子::全部);
        QCOMPARE(asked, (QList<入れる先>{入れる先::カレンダー, 入れる先::リマインダー}));
        // The settings page's answers.
        settings.grantAccess(入れる先::カレンダー);
        QCOMPARE(settings.access(入れる先::カレンダー), 許可の様子::全部);
        // Withdrawing leaves the same status as a refusal, while forgetting returns to 未定, the
        // state before any question.
        settings.withdrawAccess(入れる先::カレンダー);
        QCOMPARE(settings.access(入れる先::カレンダー), 許可の様子::拒否);
        settings.forgetAccess(入れる先::カレンダー);
        QCOMPARE(settings.access(入れる先::カレンダー), 許可の様子::未定);
        // Without anyone to ask, a request is refused and nothing is recorded.
        IcsCalendarStore mute(settings, {});
        QVERIFY(!QCoro::waitFor(mute.requestAccess(入れる先::カレンダー)));
        QCOMPARE(settings.access(入れる先::カレンダー), 許可の様子::未定);
    }

    void anAdministratorCanRestrictATarget()
    {
        const QString etc = root->path() + QStringLiteral("/etc");
        QVERIFY(QDir().mkpath(etc + QStringLiteral("/Orisca")));
        QFile policy(etc + QStringLiteral("/Orisca/calendar-policy.json"));
        QVERIFY(policy.open(QIODevice::WriteOnly));
        policy.write(R"({"リマインダーを使わせない": true, "カレンダーを使わせない": false})");
        // Closing flushes the bytes, so the settings find the whole policy on disk.
        policy.close();
        // The list is separated by colons and its first folder does not exist, so the lookup has
        // to go on to the second.
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root->path() + QStringLiteral("/none:") + etc));
        CalendarStoreSettings& settings = CalendarStoreSettings::shared();
        settings.grantAccess(入れる先::リマインダー);
        settings.grantAccess(入れる先::カレンダー);
        // The restriction wins over a consent already granted, and a false entry restricts
        // nothing.
        QCOMPARE(settings.access(入れる先::リマインダー), 許可の様子::制限);
        QCOMPARE(settings.access(入れる先::カレンダー), 許可の様子::全部);
    }

    void aFailedWriteLeavesNoFile()
    {
        const QString folder = root->path() + QStringLiteral("/events");
        QVERIFY(QDir().mkpath(folder));
        IcsCalendarStore store(CalendarStoreSettings::shared(), {});
        AtomicFileFaults::setWriteFault([] { return ENOSPC; });
        QVERIFY_THROWS_EXCEPTION(FileSystemError, store.save(timedEvent(), folder));
        AtomicFileFaults::setWriteFault({});
        // Hidden entries are listed as well, so a leftover temporary file with a leading dot would
        // show up.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        // With the fault gone the same store and folder work again.
        store.save(timedEvent(), folder);
        const QStringList written = QDir(folder).entryList(QDir::Files);
        QCOMPARE(written.size(), 1);
        QVERIFY(written.first().endsWith(QStringLiteral(".ics")));
        // Masks out all but the read bits of group and others; neither may be set, so only the
        // owner is given read permission.
        QCOMPARE(QFileInfo(folder + u'/' + written.first()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());
    }
};

ORISCA_TEST_MAIN(IcsCalendarStoreTest)
#include "tst_ics_calendar_store.moc"
