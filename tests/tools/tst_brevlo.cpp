// Brevlo: the summariser. Its rules run in-process against a scripted model
// and a clock the test moves; the built program runs against a scripted HTTP
// service on 127.0.0.1 that answers like the local model service.

#include "build_config.h"
#include "common/test_env.h"
#include "summariser.h"
#include "tools/tool_run.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <deque>
#include <variant>

using namespace Brevlo;

namespace {

// Time stands still unless a test or a scripted step moves it. It starts at 1000, so code that
// took now() for the time spent, instead of a difference, would give wrong seconds at once.
class TestClock : public Clock {
public:
    double t = 1000;
    double now() override { return t; }
};

// One scripted step per request: an answer, a failure, or a time-out; the
// clock moves on by `seconds` first.
struct Step {
    double seconds = 0;
    std::variant<Answer, GenerationErrorCase, TimeOut> outcome;
};

// Plays its steps in order, one per request, and notes what it was asked. It keeps a reference to
// the clock, so the clock must be declared before the model and outlive it.
class ScriptedModel : public LanguageModel {
public:
    explicit ScriptedModel(TestClock& clock) : clock_(clock) {}
    // Empty means the model can be used.
    std::optional<Unavailability> unavailable;
    std::deque<Step> steps;
    QStringList prompts;
    // Grows together with `prompts`: index 0 belongs to the first attempt, index 1 to the second.
    QList<double> secondsGiven;

    std::optional<Unavailability> unavailability() override { return unavailable; }
    Answer respond(const QString& instructions, const QString& prompt, const QByteArray&, double seconds) override
    {
        // Ends the whole run, because the QCOMPARE macros return without a value and so cannot be
        // used in a function that returns an Answer.
        if (instructions != Brevlo::instructions())
            qFatal("wrong instructions");
        prompts << prompt;
        secondsGiven << seconds;
        if (steps.empty())
            qFatal("no step left");
        // Copied, not referenced: pop_front() destroys the element, and the outcome is still
        // needed after it.
        const Step step = steps.front();
        steps.pop_front();
        // The clock moves before the outcome is looked at, so failures cost time as answers do.
        // The `seconds` parameter is only the time allowed and is not enforced: a step may take 51
        // seconds of a budget of 50.
        clock_.t += step.seconds;
        if (auto* answer = std::get_if<Answer>(&step.outcome))
            return *answer;
        if (auto* error = std::get_if<GenerationErrorCase>(&step.outcome))
            throw GenerationError(*error);
        throw TimeOut();
    }
    QString modelName() const override { return u"scripted"_qs; }

private:
    TestClock& clock_;
};

struct Outcome {
    int code = -1;
    QByteArray out, err;
    // Set by the input stream itself, so a test can tell that the input was never asked for, and
    // not merely that it was ignored.
    bool inputRead = false;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
    // Empty when there is no "error" key, and also when the output is not one valid JSON document,
    // so a comparison with an expected text fails in both cases.
    QString error() const { return json().value(u"error"_qs).toString(); }
};

// Runs the summariser with streams that write into the Outcome. They hold references to this
// function's locals, so they are good only for the length of the summarise() call.
Outcome summariseWith(ScriptedModel& model, TestClock& clock, const QByteArray& input)
{
    Outcome o;
    const Streams streams {
        [&] {
            o.inputRead = true;
            return input;
        },
        [&](const QByteArray& b) { o.out += b; },
        [&](const QByteArray& b) { o.err += b; },
    };
    o.code = summarise(model, clock, streams);
    return o;
}

// Untidy on purpose: bullets, a trailing comma, a "#" with a space after the tag, and a tag that
// is only a number. Cleaning leaves three summary lines and two tags.
const Answer goodAnswer { { u"・ 請求額は3,000円です。"_qs, u"- 期限は5月末、"_qs, u"差出人は市役所"_qs },
                          { u"#請求書 "_qs, u"2024"_qs, u"市役所"_qs } };

// n characters of varied Japanese text.
QString paper(int n)
{
    const QString source = u"令和六年度の住民税決定通知書をお送りします。納付書にある期限までに金融機関でお支払いください。"_qs;
    QString text;
    while (text.size() < n)
        text += source;
    // Each result is the beginning of any longer one, so paper(3000) is exactly what a cut of
    // paper(5000) to 3000 characters must give.
    return text.left(n);
}

// The part of a prompt after the fixed request and the blank line.
QString promptText(const QString& prompt)
{
    // Splits at the first blank line, which is the one after the fixed request; later ones would
    // stay in the text.
    return prompt.mid(prompt.indexOf(u"\n\n"_qs) + 2);
}

} // namespace

class BrevloTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void summaryCleaning_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("summary");
        QTest::newRow("marks and trailing comma") << QStringList { u"・ 請求額は3,000円です。"_qs, u"- 期限は5月末、"_qs }
                                                  << u"請求額は3,000円です。\n期限は5月末"_qs;
        // Brackets are paired within a line. In the first, 「至急」 is a pair and the last 」 has no
        // opener left, so only that one goes.
        QTest::newRow("unmatched closer goes, matched stays")
            << QStringList { u"「至急」と書かれている」"_qs, u"「至急」"_qs } << u"「至急」と書かれている\n「至急」"_qs;
        // Nothing but marks and blanks leaves no line at all, not an empty one. summarise()
        // reports such a summary as a failure.
        QTest::newRow("marks and fragments only") << QStringList { u"■ 」"_qs, u"  "_qs } << QString();
        // The feed becomes a space, so one item of the answer stays one line and the line count
        // stays true.
        QTest::newRow("inner line feed") << QStringList { u"一行目\n二行目"_qs } << u"一行目 二行目"_qs;
        // The closing bracket is taken off although it has its opener, unlike 」 in the pair above;
        // the opening one stays.
        QTest::newRow("ASCII brackets always go") << QStringList { u"[注意]"_qs } << u"[注意"_qs;
        // Stripping repeats until text is reached: ＞, a space, ●, another space.
        QTest::newRow("nested marks") << QStringList { u"＞ ● 要点"_qs } << u"要点"_qs;
        QTest::newRow("none") << QStringList {} << QString();
    }
    void summaryCleaning()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, summary);
        QCOMPARE(要約をまとめる(lines), summary);
    }

    void tagCleaning()
    {
        // The first two become the same 医療費 once "#" and the blanks are gone, so one is kept.
        // Numbers alone are dropped in ASCII, full-width and kanji digits, while 2024年 has a
        // character that is not a digit and stays.
        QCOMPARE(タグを整える({ u" #医療費 "_qs, u"医療 費"_qs, u"2024"_qs, u"１２"_qs, u"一二三"_qs, u"2024年"_qs }),
                 (QStringList { u"医療費"_qs, u"2024年"_qs }));
        const QString twenty(20, u'字');
        // Twenty characters pass whole; the tag of 21 adds nothing longer to the result.
        QCOMPARE(タグを整える({ twenty + u'字', twenty }), QStringList { twenty });
        // Seven tags come in and the first five come out, in their order.
        QCOMPARE(タグを整える({ u"あ"_qs, u"い"_qs, u"う"_qs, u"え"_qs, u"お"_qs, u"か"_qs, u"き"_qs }),
                 (QStringList { u"あ"_qs, u"い"_qs, u"う"_qs, u"え"_qs, u"お"_qs }));
        // Composed and decomposed forms are one tag.
        QCOMPARE(タグを整える({ u"が"_qs, u"か\u3099"_qs }), QStringList { u"が"_qs });
        QCOMPARE(タグを整える({}), QStringList {});
    }

    void inputIsCheckedBeforeTheModel_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("error");
        // The byte 0xff cannot occur in UTF-8, so decoding has to fail before any of the text is
        // counted.
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe\xfd") << u"入力がUTF-8として読めない"_qs;
        // U+3000 is the ideographic space; it counts as blank just as the ASCII ones do.
        QTest::newRow("blank") << QByteArray(" \n\t\u3000\r\n") << u"本文が空"_qs;
        // The 22nd character of paper() is a full stop, which carries no meaning, so 30 characters
        // count as 29.
        QTest::newRow("29 meaningful") << paper(30).toUtf8() << u"本文が短すぎる（意味のある字が29字・30字未満）"_qs;
        // Forty characters pass the length rule, which shows that the number of different
        // characters is a rule of its own.
        QTest::newRow("forty あ") << QString(40, u'あ').toUtf8()
                                  << u"本文が短すぎる（同じ字の繰り返し・異なる字が1種・15種未満）"_qs;
        // 14 different characters three times are 42, again long enough but one kind short.
        QTest::newRow("14 distinct") << QString(u"あいうえおかきくけこさしすせ"_qs).repeated(3).toUtf8()
                                     << u"本文が短すぎる（同じ字の繰り返し・異なる字が14種・15種未満）"_qs;
        // The text is cut to 6000 characters before anything is counted, so the good text behind
        // the full stops does not help.
        QTest::newRow("meaning only after 6000") << (QString(6000, u'。') + paper(100)).toUtf8()
                                                 << u"本文が短すぎる（意味のある字が0字・30字未満）"_qs;
    }
    void inputIsCheckedBeforeTheModel()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, error);
        TestClock clock;
        ScriptedModel model(clock);
        const Outcome o = summariseWith(model, clock, input);
        // Exit code 2 is for runs that stop before the model is asked; a failed generation gives
        // 1.
        QCOMPARE(o.code, 2);
        QCOMPARE(o.error(), error);
        QVERIFY(model.prompts.isEmpty());
        // This is the whole error stream. The model's availability is settled and reported first,
        // and the input is refused before the line with its counts.
        QCOMPARE(o.err, QByteArray("[Brevlo] モデル: 使える\n"));
    }

    void thresholdsPass()
    {
        // 30 meaningful characters and 15 distinct ones are enough.
        TestClock clock;
        ScriptedModel model(clock);
        model.steps.push_back({ 1, goodAnswer });
        // Fifteen different characters written twice: both limits are met exactly, one less of
        // either would be refused.
        const QString text = QString(u"あいうえおかきくけこさしすせそ"_qs).repeated(2);
        const Outcome o = summariseWith(model, clock, text.toUtf8());
        QCOMPARE(o.code, 0);
        QVERIFY(o.err.contains("本文 30字（意味のある字 30・異なり 15）"));
    }

    void unavailableModelDoesNotReadInput_data()
    {
        QTest::addColumn<int>("reason");
        QTest::addColumn<QString>("text");
        QTest::newRow("not eligible") << int(Unavailability::deviceNotEligible) << u"この機械が対象外"_qs;
        QTest::newRow("not ready") << int(Unavailability::modelNotReady)
                                   << u"モデルの用意ができていない（ダウンロード中など）"_qs;
        QTest::newRow("other") << int(Unavailability::other) << u"使えない"_qs;
    }
    void unavailableModelDoesNotReadInput()
    {
        QFETCH(int, reason);
        QFETCH(QString, text);
        TestClock clock;
        ScriptedModel model(clock);
        model.unavailable = Unavailability(reason);
        // The input would pass every check, so the failure can only come from the model being
        // unavailable.
        const Outcome o = summariseWith(model, clock, paper(100).toUtf8());
        QCOMPARE(o.code, 2);
        QCOMPARE(o.error(), u"モデルが使えない: "_qs + text);
        QVERIFY(!o.inputRead);
        QVERIFY(o.err.isEmpty());
    }

    // The whole success line, byte for byte, and the progress lines.
    void successLine()
    {
        TestClock clock;
        ScriptedModel model(clock);
        model.steps.push_back({ 7, goodAnswer });
        // 6000 characters (two of every 47 are full stops), blanks around them.
        const Outcome o = summariseWith(model, clock, (u"\n  "_qs + paper(6000) + u"\n"_qs).toUtf8());
        // The four blanks around the text are trimmed before the limit is applied. 6004 characters
        // came in, 6000 remain and nothing is cut, so 切り詰め stays false.
        QCOMPARE(o.code, 0);
        // QJsonObject keeps its keys sorted, which is where this order comes from and why the line
        // can be compared whole. The seconds are a string with one decimal, not a number.
        QCOMPARE(QString::fromUtf8(o.out),
                 u"{\"タグ\":[\"請求書\",\"市役所\"],\"モデル\":\"scripted\",\"切り詰め\":false,\"秒\":\"7.0\","
                 "\"要約\":\"請求額は3,000円です。\\n期限は5月末\\n差出人は市役所\"}\n"_qs);
        // 6000 characters are 127 rounds of 47 and 31 more, so 255 full stops (127 × 2 + 1),
        // leaving 5745. The summary's 28 are 13 + 6 + 7 characters and the two line feeds between
        // them.
        QCOMPARE(QString::fromUtf8(o.err), u"[Brevlo] モデル: 使える\n"
                                           "[Brevlo] 本文 6000字（意味のある字 5745・異なり 39）\n"
                                           "[Brevlo] 要約 28字・3行／タグ 2個／7.0秒\n"_qs);
        QCOMPARE(model.prompts.size(), 1);
        QCOMPARE(model.prompts[0], u"次の書類を読んで、要約とタグを作ってください。\n\n"_qs + paper(6000));
        // The first attempt is given the whole budget of 50 seconds.
        QCOMPARE(model.secondsGiven[0], 50.0);
    }

    void oneCharacterMoreIsCut()
    {
        TestClock clock;
        ScriptedModel model(clock);
        model.steps.push_back({ 1, goodAnswer });
        const Outcome o = summariseWith(model, clock, paper(6001).toUtf8());
        QCOMPARE(o.code, 0);
        QVERIFY(o.err.contains("[Brevlo] 先頭 6000字に切った\n"));
        QCOMPARE(o.json().value(u"切り詰め"_qs).toBool(), true);
        QCOMPARE(promptText(model.prompts[0]), paper(6000));
    }

    // Only a context overflow leads to another attempt, with a shorter cut,
    // and every attempt gets what is left of the one budget.
    void attempts()
    {
        {
            TestClock clock;
            ScriptedModel model(clock);
            model.steps.push_back({ 20, GenerationErrorCase::exceededContextWindowSize });
            model.steps.push_back({ 5, goodAnswer });
            const Outcome o = summariseWith(model, clock, paper(5000).toUtf8());
            QCOMPARE(o.code, 0);
            QVERIFY(o.err.contains("[Brevlo] 長すぎると言われたので 3000字で試し直す（2回目）\n"));
            // 5000 characters are under the limit of 6000. The flag is set because the second
            // attempt used only 3000 of them.
            QCOMPARE(o.json().value(u"切り詰め"_qs).toBool(), true);
            // The time reported covers both attempts, 20 and 5 seconds, not just the one that
            // succeeded.
            QCOMPARE(o.json().value(u"秒"_qs).toString(), u"25.0"_qs);
            QCOMPARE(promptText(model.prompts[1]), paper(3000));
            // 50 seconds at first, then the 30 that are left after the first attempt took 20.
            QCOMPARE(model.secondsGiven, (QList<double> { 50, 30 }));
        }
        {
            TestClock clock;
            ScriptedModel model(clock);
            for (int i = 0; i < 3; ++i)
                model.steps.push_back({ 1, GenerationErrorCase::exceededContextWindowSize });
            // The cuts go 6000, 3000, 1500 and then stop. Only 3 of the 50 seconds are used, so it
            // is the number of attempts that ends this run, not the clock.
            const Outcome o = summariseWith(model, clock, paper(7000).toUtf8());
            QCOMPARE(o.code, 1);
            QCOMPARE(o.error(), u"生成に失敗: 本文が長すぎる"_qs);
            QVERIFY(o.err.contains("1500字で試し直す（3回目）"));
            QCOMPARE(promptText(model.prompts[2]), paper(1500));
            // A failure prints the error alone, with no partial summary or tags beside it.
            QCOMPARE(o.json().keys(), QStringList { u"error"_qs });
        }
        {
            TestClock clock;
            ScriptedModel model(clock);
            // Asking again with a shorter text is no answer to a refusal, so the single step is
            // enough; a second request would find no step left and end the run.
            model.steps.push_back({ 1, GenerationErrorCase::refusal });
            const Outcome o = summariseWith(model, clock, paper(500).toUtf8());
            QCOMPARE(o.code, 1);
            QCOMPARE(o.error(), u"生成に失敗: モデルが答えを断った"_qs);
            QCOMPARE(model.prompts.size(), 1);
        }
        {
            // An overflow after the budget is spent: no further attempt.
            TestClock clock;
            ScriptedModel model(clock);
            model.steps.push_back({ 51, GenerationErrorCase::exceededContextWindowSize });
            const Outcome o = summariseWith(model, clock, paper(500).toUtf8());
            QCOMPARE(o.code, 1);
            // The overflow itself is not reported: with 51 of 50 seconds gone there is no time to
            // try again, and the run counts as timed out.
            QCOMPARE(o.error(), u"生成が時間切れ（50秒）"_qs);
            QCOMPARE(model.prompts.size(), 1);
        }
        {
            TestClock clock;
            ScriptedModel model(clock);
            // Here the model gives up by itself. The message is the same as for a budget found to
            // be spent between attempts.
            model.steps.push_back({ 50, TimeOut() });
            const Outcome o = summariseWith(model, clock, paper(500).toUtf8());
            QCOMPARE(o.code, 1);
            QCOMPARE(o.error(), u"生成が時間切れ（50秒）"_qs);
        }
    }

    void cleaningThatEmptiesTheSummaryFails()
    {
        TestClock clock;
        ScriptedModel model(clock);
        // The tag 税 is a good one, but it does not save an answer whose summary is cleaned away.
        model.steps.push_back({ 1, Answer { { u"■ 」"_qs, u"・"_qs }, { u"税"_qs } } });
        Outcome o = summariseWith(model, clock, paper(500).toUtf8());
        QCOMPARE(o.code, 1);
        QCOMPARE(o.error(), u"要約が空だった"_qs);

        // Tags may all be cleaned away: "#" leaves nothing and 123 is only a number. The run still
        // succeeds with an empty list. The model is used a second time, which works because its
        // first step is gone from the queue.
        model.steps.push_back({ 1, Answer { { u"住民税の通知"_qs }, { u"#"_qs, u"123"_qs } } });
        o = summariseWith(model, clock, paper(500).toUtf8());
        QCOMPARE(o.code, 0);
        QCOMPARE(o.json().value(u"タグ"_qs).toArray(), QJsonArray {});
    }
};

// The built program against a scripted local model service.
class BrevloProgramTest : public QObject {
    Q_OBJECT

    QTcpServer server_;
    // The program asks for the list of models first, so index 0 is that request and the chats
    // start at index 1.
    QList<QByteArray> requests_;    // request line and body of every request
    QList<QPair<int, QByteArray>> chatReplies_; // status and body, one per chat request (the last repeats)
    // What any request other than a chat is answered with.
    QByteArray tagsReply_;

    // Answers one request on this socket. The bytes may come in several pieces, so they gather in
    // a buffer shared with the handler, which returns early until the headers and the whole body
    // are there.
    void serve(QTcpSocket* socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            const QRegularExpression lengthPattern(u"Content-Length: *(\\d+)"_qs,
                                                   QRegularExpression::CaseInsensitiveOption);
            const auto match = lengthPattern.match(QString::fromLatin1(buffer->left(headerEnd)));
            // A request without the header, such as a plain GET, has no body to wait for.
            const qsizetype length = match.hasMatch() ? match.captured(1).toLongLong() : 0;
            // The 4 is the length of the blank line that ends the headers.
            if (buffer->size() < headerEnd + 4 + length)
                return;
            const QByteArray requestLine = buffer->left(buffer->indexOf("\r\n"));
            requests_ << requestLine + '\n' + buffer->mid(headerEnd + 4, length);
            int status = 200;
            QByteArray body = tagsReply_;
            if (requestLine.startsWith("POST /api/chat")) {
                // The current request is already in the list, so the first chat counts as 1 and
                // takes reply 0. Past the end the index stays on the last reply.
                const int chats = int(std::count_if(requests_.begin(), requests_.end(),
                                                    [](const QByteArray& r) { return r.startsWith("POST /api/chat"); }));
                const auto reply = chatReplies_.value(std::min<qsizetype>(chats - 1, chatReplies_.size() - 1));
                status = reply.first;
                body = reply.second;
            }
            socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n"
                          "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            // What is still waiting to be written is sent before the connection closes, so the
            // answer arrives whole.
            socket->disconnectFromHost();
        });
    }

    // ToolRun::run() cannot be used here: it blocks this thread, and the service on the same
    // thread would never get to answer. With closeInput false the program's standard input stays
    // open, so a read to its end would not return.
    ToolRun::Result runBrevlo(const QByteArray& input, quint16 port, bool closeInput = true)
    {
        QProcess p;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the program at the scripted service instead of one that may really run on this
        // machine.
        environment.insert(u"OLLAMA_HOST"_qs, u"127.0.0.1:%1"_qs.arg(port));
        p.setProcessEnvironment(environment);
        p.start(ToolRun::toolPath(u"summarize/Brevlo"_qs), {});
        p.write(input);
        if (closeInput)
            p.closeWriteChannel();
        // The scripted service answers from this thread's event loop, so the
        // wait is short slices with events handled between them. The end may
        // be noticed while handling events: waitForFinished() then returns
        // false, as for a timeout, so the state is what ends the wait.
        QElapsedTimer timer;
        timer.start();
        while (p.state() != QProcess::NotRunning) {
            p.waitForFinished(10);
            QCoreApplication::processEvents();
            if (timer.elapsed() > 60000)
                qFatal("Brevlo did not finish");
        }
        return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
                 p.readAllStandardError() };
    }

    // The model's answer is JSON written as a string inside the service's JSON, so it is encoded
    // twice. `extra` adds fields beside the message, such as the reason for stopping; the fixed
    // fields are put in after it and win over equal names.
    static QByteArray chatAnswer(const QJsonObject& fields, const QJsonObject& extra = {})
    {
        QJsonObject reply = extra;
        reply.insert(u"model"_qs, QString::fromUtf8(BuildConfig::brevloModel));
        reply.insert(u"message"_qs, QJsonObject { { u"role"_qs, u"assistant"_qs },
                                                  { u"content"_qs, QString::fromUtf8(QJsonDocument(fields).toJson()) } });
        reply.insert(u"done"_qs, true);
        return QJsonDocument(reply).toJson(QJsonDocument::Compact);
    }

    // Already tidy, so cleaning changes nothing and the output can be written out in the test.
    static QJsonObject goodFields()
    {
        return { { u"要約"_qs, QJsonArray { u"住民税の決定通知"_qs, u"期限までに納付"_qs, u"金融機関で支払う"_qs } },
                 { u"タグ"_qs, QJsonArray { u"住民税"_qs, u"通知書"_qs } } };
    }

    void listModels(const QString& name)
    {
        tagsReply_ = QJsonDocument(QJsonObject { { u"models"_qs, QJsonArray { QJsonObject { { u"name"_qs, name },
                                                                                          { u"model"_qs, name } } } } })
                         .toJson(QJsonDocument::Compact);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo(ToolRun::toolPath(u"summarize/Brevlo"_qs)).isExecutable());
        // No port is given, so the system picks a free one and each test asks serverPort() for it.
        QVERIFY(server_.listen(QHostAddress::LocalHost));
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so they are taken until none
            // is left.
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
    }
    void init()
    {
        requests_.clear();
        QString name = QString::fromUtf8(BuildConfig::brevloModel);
        // Ollama lists a model with its tag and uses "latest" when none is named, so a configured
        // name without a colon has to be found under the longer one.
        listModels(name.contains(u':') ? name : name + u":latest"_qs);
    }

    void success()
    {
        chatReplies_ = { { 200, chatAnswer(goodFields()) } };
        const ToolRun::Result r = runBrevlo(paper(400).toUtf8(), server_.serverPort());
        QCOMPARE(r.status, 0);
        QByteArray out = r.out;
        // The real time differs from run to run. Its digits are replaced by a letter once their
        // form is known to match, so the rest can be compared byte for byte.
        out.replace(QRegularExpression(u"\"秒\":\"\\d+\\.\\d\""_qs).match(QString::fromUtf8(out)).captured().toUtf8(),
                    "\"秒\":\"S\"");
        QCOMPARE(QString::fromUtf8(out),
                 u"{\"タグ\":[\"住民税\",\"通知書\"],\"モデル\":\"%1\",\"切り詰め\":false,\"秒\":\"S\","
                 "\"要約\":\"住民税の決定通知\\n期限までに納付\\n金融機関で支払う\"}\n"_qs
                     .arg(QString::fromUtf8(BuildConfig::brevloModel)));
        QVERIFY(r.err.startsWith("[Brevlo] モデル: 使える\n[Brevlo] 本文 400字"));
        // The request: the model, greedy options, the schema as the answer's
        // format and in the prompt, the instructions as the system message.
        const QByteArray chat = requests_.value(1);
        QVERIFY(chat.startsWith("POST /api/chat HTTP/1.1\n"));
        const QJsonObject body = QJsonDocument::fromJson(chat.mid(chat.indexOf('\n') + 1)).object();
        QCOMPARE(body.value(u"model"_qs).toString(), QString::fromUtf8(BuildConfig::brevloModel));
        // The fallbacks, true here and -1 below, are wrong values on purpose: a missing field
        // fails the check instead of passing as the expected one.
        QCOMPARE(body.value(u"stream"_qs).toBool(true), false);
        QCOMPARE(body.value(u"options"_qs).toObject().value(u"temperature"_qs).toDouble(-1), 0.0);
        QCOMPARE(body.value(u"format"_qs).toObject(), QJsonDocument::fromJson(answerSchema()).object());
        const QJsonArray messages = body.value(u"messages"_qs).toArray();
        QCOMPARE(messages[0].toObject().value(u"content"_qs).toString(), instructions());
        // Only the beginning is compared, because the schema comes after the document in the same
        // message.
        QVERIFY(messages[1].toObject().value(u"content"_qs).toString().startsWith(
            u"次の書類を読んで、要約とタグを作ってください。\n\n"_qs + paper(400)));
    }

    // The service not answering, or without the model: standard input is
    // never read (it stays open here, so reading it would hang).
    void unavailable()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 nobody = closed.serverPort();
        // Listening and closing again yields a port that was free a moment ago, so a connection to
        // it should be refused.
        closed.close();
        // The error names the local service it asked and the model it wanted.
        const QString model = QString::fromUtf8(BuildConfig::brevloModel);
        ToolRun::Result r = runBrevlo(QByteArray(), nobody, false);
        QCOMPARE(r.status, 2);
        QCOMPARE(r.json().value(u"error"_qs).toString(),
                 u"モデルが使えない: このパソコンのモデルサービス（Ollama、127.0.0.1:%1）が応答しない（モデル「%2」を使う予定でした）"_qs
                     .arg(nobody)
                     .arg(model));
        QCOMPARE(r.out.count('\n'), 1);
        QVERIFY(r.err.isEmpty());

        // The service answers this time, but its list holds only another model, which gives an
        // error text of its own.
        listModels(u"some-other-model:1b"_qs);
        r = runBrevlo(QByteArray(), server_.serverPort(), false);
        QCOMPARE(r.status, 2);
        QCOMPARE(r.json().value(u"error"_qs).toString(),
                 u"モデルが使えない: このパソコンのモデルサービス（Ollama、127.0.0.1:%1）にモデル「%2」が入っていない"_qs
                     .arg(server_.serverPort())
                     .arg(model));
    }

    // Two overflows, then an answer at 1500 characters.
    void overflowRetriesShorter()
    {
        // The two overflows look different: an error status whose text names the context length,
        // and a normal 200 whose done_reason says the answer ran out of room.
        chatReplies_ = { { 400, R"({"error":"the input length exceeds the context length"})" },
                         { 200, chatAnswer({}, { { u"done_reason"_qs, u"length"_qs } }) },
                         { 200, chatAnswer(goodFields()) } };
        const ToolRun::Result r = runBrevlo(paper(7000).toUtf8(), server_.serverPort());
        QCOMPARE(r.status, 0);
        QCOMPARE(r.json().value(u"切り詰め"_qs).toBool(), true);
        QVERIFY(r.err.contains("[Brevlo] 先頭 6000字に切った\n"));
        QVERIFY(r.err.contains("3000字で試し直す（2回目）"));
        QVERIFY(r.err.contains("1500字で試し直す（3回目）"));
        // One request for the list of models and three chats, with 6000, 3000 and 1500 characters.
        QCOMPARE(requests_.size(), 4);
        QVERIFY(requests_[3].size() < requests_[2].size() && requests_[2].size() < requests_[1].size());
    }

    // How the service's answers map to the failures.
    void serviceErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("model gone") << 404 << QByteArray(R"({"error":"model not found"})")
                                    << u"生成に失敗: モデルの部品が見つからない"_qs;
        // The body is an empty object, so the status alone decides this case.
        QTest::newRow("rate") << 429 << QByteArray("{}") << u"生成に失敗: 呼び出しが多すぎる"_qs;
        QTest::newRow("busy") << 503 << QByteArray(R"({"error":"server busy"})") << u"生成に失敗: 同時に呼びすぎ"_qs;
        // The same status as the overflow in the last row; it is the error text that separates the
        // two.
        QTest::newRow("bad format") << 400 << QByteArray(R"({"error":"invalid format"})")
                                    << u"生成に失敗: 指定した形をモデルが扱えない"_qs;
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":"boom"})") << u"生成に失敗: 生成できなかった"_qs;
        // The content is valid JSON, but the summary is a string where a list is due.
        QTest::newRow("broken answer") << 200 << chatAnswer({ { u"要約"_qs, u"not a list"_qs } })
                                       << u"生成に失敗: 答えの形が崩れた"_qs;
        // The single reply repeats for each retry, so the shorter attempts overflow too and the
        // last failure is the one reported.
        QTest::newRow("overflow each time") << 400 << QByteArray(R"({"error":"exceeds context"})")
                                            << u"生成に失敗: 本文が長すぎる"_qs;
    }
    void serviceErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        chatReplies_ = { { status, body } };
        const ToolRun::Result r = runBrevlo(paper(400).toUtf8(), server_.serverPort());
        QCOMPARE(r.status, 1);
        // The whole object is compared, so any extra key beside the error would fail.
        QCOMPARE(r.json(), QJsonObject({ { u"error"_qs, error } }));
    }
};

int main(int argc, char** argv)
{
    OriscaTest::prepareEnvironment();
    QCoreApplication app(argc, argv);
    BrevloTest rules;
    BrevloProgramTest program;
    // A plain | runs both sets in any case, while || would skip the second after a failure in the
    // first. Each call returns its number of failures, so the result is zero only if both are.
    return QTest::qExec(&rules, argc, argv) | QTest::qExec(&program, argc, argv);
}
#include "tst_brevlo.moc"
