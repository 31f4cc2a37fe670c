// No user text names a macOS-only thing: every string literal of the
// application's sources is searched for every left-hand word of the word
// table. The few literals that are no user text (values other programs
// write, measurements) are listed with the reason.

#include "common/test_env.h"

#include "foundation/linux_words.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace {

// Folders whose sources hold the application's user texts.
const QStringList kTextFolders{u"app"_qs,     u"conversion"_qs, u"engine_bridge"_qs, u"review"_qs, u"redaction"_qs,
                               u"archive"_qs, u"watch"_qs,      u"calendar"_qs,      u"platform"_qs};

// Literals that are no user text, by file and literal.
const QList<std::pair<QString, QString>> kNotShown{
    // The archive script's own value for "no summary on this computer".
    {u"archive/archive_outcome.cpp"_qs, u"このMac"_qs},
    // Width of the original label, kept so that the sheet keeps its size.
    {u"app/preview_sheet.cpp"_qs, u"Finderで表示"_qs},
};

struct Literal {
    QString file;
    int line = 0;
    QString text;
};

// Every double-quoted literal of the C++ sources (one line each; adjacent
// literals of a sentence are joined, so that a word split between two is
// found too).
QList<Literal> literals()
{
    static const QRegularExpression quoted(uR"re("((?:[^"\\]|\\.)*)")re"_qs);
    QList<Literal> found;
    const QString root = QStringLiteral(ORISCA_SOURCE_DIR);
    for (const QString& folder : kTextFolders) {
        QDirIterator it(root + u'/' + folder, {u"*.cpp"_qs, u"*.h"_qs}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QString relative = path.mid(root.size() + 1);
            const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
            QString sentence;
            int sentenceLine = 0;
            for (int n = 0; n < lines.size(); ++n) {
                const QString line = lines.at(n).trimmed();
                if (line.startsWith(u"//"_qs) || line.startsWith(u"#include"_qs))
                    continue;
                QString parts;
                for (auto m = quoted.globalMatch(line); m.hasNext();)
                    parts += m.next().captured(1);
                if (parts.isEmpty()) {
                    if (!sentence.isEmpty())
                        found.append({relative, sentenceLine, sentence});
                    sentence.clear();
                    continue;
                }
                if (sentence.isEmpty())
                    sentenceLine = n + 1;
                sentence += parts;
            }
            if (!sentence.isEmpty())
                found.append({relative, sentenceLine, sentence});
        }
    }
    return found;
}

bool notShown(const Literal& l)
{
    for (const auto& [file, text] : kNotShown)
        if (l.file == file && l.text.contains(text))
            return true;
    return false;
}

} // namespace

class LinuxWordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noUserTextNamesAMacOnlyThing()
    {
        const QList<Literal> all = literals();
        QVERIFY(all.size() > 500); // the sources were found
        QStringList offenders;
        for (const Literal& l : all) {
            if (notShown(l))
                continue;
            for (const LinuxWords::Pair& pair : LinuxWords::table)
                if (l.text.contains(pair.mac))
                    offenders << u"%1:%2: 「%3」 (%4 → %5)"_qs.arg(l.file).arg(l.line).arg(l.text.left(60),
                                                                                    pair.mac.toString(),
                                                                                    pair.here.toString());
        }
        for (const QString& o : std::as_const(offenders))
            qWarning().noquote() << o;
        QVERIFY2(offenders.isEmpty(), "user texts name macOS-only things (listed above)");
    }

};

ORISCA_TEST_MAIN(LinuxWordsTest)
#include "tst_linux_words.moc"
