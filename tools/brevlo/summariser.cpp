/*
 * Turns a text from standard input into one JSON line holding a summary and tags, or an error.
 * summarise() drives the run: it asks whether the model is available, decodes, trims and measures
 * the input, then calls the model with shorter and shorter cuts inside one time budget. The answer
 * passes through 要約をまとめる and タグを整える before it is printed. Text lengths are counted in grapheme
 * clusters, so a kana with its combining mark counts once. Progress notes go to standard error,
 * apart from the result.
 */
#include "summariser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QSet>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace Brevlo {

namespace {

constexpr int 上限文字数 = 6000;
// Lengths tried in turn while the model reports that the text is too long. The first equals 上限文字数,
// so the first attempt sends all of the text that was checked.
constexpr int 切り直しの段[] = { 6000, 3000, 1500 };
// Both limits must be met: the same kana written 40 times passes this one but fails 下限異なり字数.
constexpr int 下限文字数 = 30;
constexpr int 下限異なり字数 = 15;
constexpr int 行数の下限 = 3, 行数の上限 = 5;
constexpr int タグ数の下限 = 2, タグ数の上限 = 5;
constexpr int タグの最大文字数 = 20;
constexpr double 制限秒 = 50;

const QString 頼み = QStringLiteral("次の書類を読んで、要約とタグを作ってください。");

// Joining the clusters gives the text back unchanged, which the cutting and cleaning functions
// rely on. An empty text gives an empty list.
QStringList graphemes(const QString& text)
{
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        clusters.append(text.mid(start, finder.position() - start));
        start = finder.position();
    }
    return clusters;
}

char32_t firstScalar(const QString& cluster)
{
    const QList<uint> scalars = cluster.toUcs4();
    return scalars.isEmpty() ? 0 : char32_t(scalars.first());
}

bool isSeparator(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line
        || category == QChar::Separator_Paragraph;
}

// White space and line breaks: general category Z, U+0009 to U+000D, U+0085.
bool isSpaceOrBreak(char32_t c)
{
    return isSeparator(c) || (c >= 0x09 && c <= 0x0D) || c == 0x85;
}

// White space without line breaks: general category Zs and tab.
bool isBlank(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

// Trims scalars matching `test` from both ends.
template <typename Test>
QString trimmed(const QString& text, Test test)
{
    // Works on whole scalars, since a UTF-16 unit may be half of a surrogate pair. If every scalar
    // matches, first meets last and the result is empty.
    const QList<uint> scalars = text.toUcs4();
    qsizetype first = 0, last = scalars.size();
    while (first < last && test(char32_t(scalars[first])))
        ++first;
    while (last > first && test(char32_t(scalars[last - 1])))
        --last;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()) + first, last - first);
}

// Returns at most n clusters, but stores the length before the cut in count: 7000 clusters with n
// = 6000 store 7000.
QString 先頭を取る(const QString& text, int n, qsizetype* count = nullptr)
{
    const QStringList clusters = graphemes(text);
    if (count)
        *count = clusters.size();
    if (clusters.size() <= n)
        return text;
    return clusters.mid(0, n).join(QString());
}

QString 秒の表示(double seconds)
{
    if (seconds == std::floor(seconds))
        return QString::number(qint64(seconds));
    return QString::asprintf("%.1f", seconds);
}

QString typeNameOf(const std::exception& error)
{
    const char* mangled = typeid(error).name();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence free as the deleter. When it fails,
    // the mangled name is returned.
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                      std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : mangled);
}

QString 言い換える(const GenerationError& error)
{
    // There is no default label, so a compiler warning can point out a kind that is not handled
    // here.
    switch (error.kind) {
    case GenerationErrorCase::exceededContextWindowSize: return QStringLiteral("生成に失敗: 本文が長すぎる");
    case GenerationErrorCase::assetsUnavailable: return QStringLiteral("生成に失敗: モデルの部品が見つからない");
    case GenerationErrorCase::guardrailViolation: return QStringLiteral("生成に失敗: 安全確認にかかった");
    case GenerationErrorCase::unsupportedGuide: return QStringLiteral("生成に失敗: 指定した形をモデルが扱えない");
    case GenerationErrorCase::unsupportedLanguageOrLocale: return QStringLiteral("生成に失敗: この言語に対応していない");
    case GenerationErrorCase::decodingFailure: return QStringLiteral("生成に失敗: 答えの形が崩れた");
    case GenerationErrorCase::rateLimited: return QStringLiteral("生成に失敗: 呼び出しが多すぎる");
    case GenerationErrorCase::concurrentRequests: return QStringLiteral("生成に失敗: 同時に呼びすぎ");
    case GenerationErrorCase::refusal: return QStringLiteral("生成に失敗: モデルが答えを断った");
    case GenerationErrorCase::other: break;
    }
    return QStringLiteral("生成に失敗: 生成できなかった");
}

QString reasonText(Unavailability reason)
{
    switch (reason) {
    case Unavailability::deviceNotEligible: return QStringLiteral("この機械が対象外");
    case Unavailability::notEnabled: return QStringLiteral("Apple Intelligence が入になっていない");
    case Unavailability::modelNotReady: return QStringLiteral("モデルの用意ができていない（ダウンロード中など）");
    case Unavailability::other: break;
    }
    return QStringLiteral("使えない");
}

// Kanji whose Unicode numeric type is not None (Unihan's primary,
// accounting and other numeric values), for the numbers-only tag test.
const QString numericKanji = QStringLiteral(
    "〇一二三四五六七八九十百千万萬億亿兆京垓秭穣穰溝沟澗涧正載载極零"
    "壱壹弐貳贰参參叁肆伍陸陆柒漆捌玖拾佰陌仟阡廿卄卅丗卌皕");

bool isNumeric(char32_t c)
{
    // The cast would cut a scalar above U+FFFF to 16 bits, which could match an unrelated kanji,
    // so such scalars are answered before the lookup.
    return QChar::isNumber(c) || (c > 0xFFFF ? false : numericKanji.contains(QChar(char16_t(c))));
}

} // namespace

bool 意味のある字か(const QString& character)
{
    // Only the first scalar decides, so か with a combining voiced mark counts like が. The gap at
    // U+30FB leaves out the middle dot ・.
    const char32_t c = firstScalar(character);
    auto in = [c](char32_t a, char32_t b) { return c >= a && c <= b; };
    return in(0x3041, 0x3096) || in(0x309D, 0x309E)                          // hiragana
        || in(0x30A1, 0x30FA) || in(0x30FC, 0x30FE) || in(0x31F0, 0x31FF)   // katakana
        || in(0xFF66, 0xFF9D)                                                // half-width katakana
        || in(0x3400, 0x4DBF) || in(0x4E00, 0x9FFF) || in(0xF900, 0xFAFF)
        || in(0x20000, 0x2FA1F) || c == 0x3005                               // kanji, 々
        || in('A', 'Z') || in('a', 'z') || in(0xFF21, 0xFF3A) || in(0xFF41, 0xFF5A)
        || in('0', '9') || in(0xFF10, 0xFF19);
}

QString instructions()
{
    return QStringList {
        QStringLiteral("あなたは日本の家庭に届く紙（請求書・案内・診療明細・通知）を整理する係です。"),
        QStringLiteral("渡された文章はスキャンした紙をOCRしたものなので、誤字や崩れた行が混ざります。"),
        QString(),
        QStringLiteral("守ること:"),
        QStringLiteral("・書いてあることだけを使う。推測で足さない。自信の持てない箇所は書かない。"),
        QStringLiteral("\u3000書かなくても要約は成立します。空欄は後から直せますが、嘘は直せません。"),
        QStringLiteral("・全体で200字ほど。原文を書き写さず、読み飛ばせる長さにまとめる。"),
        QStringLiteral("・金額・期限・日付・差出人は落とさない。"),
        QStringLiteral("・「不要」「不可」「ありません」「含まれません」などの打ち消しを、"),
        QStringLiteral("\u3000「必要」「可能」に反転させない。原文の肯定・否定をそのまま保つ。"),
        QStringLiteral("・見出しや箇条書きの記号（■・-・1.）を付けない。文だけを書く。"),
    }.join(QLatin1Char('\n'));
}

QByteArray answerSchema()
{
    // Written by hand: the properties keep their order (要約, then タグ).
    auto property = [](const char* name, const QString& description, int least, int most) {
        // QJsonDocument holds an array or an object, not a bare string. The description is wrapped
        // in an array to get it escaped, then the brackets are cut off: ["abc"] becomes "abc".
        return QByteArray("\"") + name + "\":{\"type\":\"array\",\"description\":"
            + QJsonDocument(QJsonArray { description }).toJson(QJsonDocument::Compact).mid(1).chopped(1)
            + ",\"items\":{\"type\":\"string\"},\"minItems\":" + QByteArray::number(least)
            + ",\"maxItems\":" + QByteArray::number(most) + "}";
    };
    return "{\"type\":\"object\",\"properties\":{"
        + property("要約",
                   QStringLiteral("この書類の要点を1行ずつ。1行は40字前後の短い日本語の文にする。原文を書き写さず、"
                                  "要らない言葉を削る。金額・期限・日付・差出人は落とさない。"),
                   行数の下限, 行数の上限)
        + ","
        + property("タグ", QStringLiteral("後で探すための日本語の短い語。名詞だけ。1語は10字以内。記号・空白・#を付けない。"),
                   タグ数の下限, タグ数の上限)
        + "},\"required\":[\"要約\",\"タグ\"]}";
}

// Works backwards from the end, removing blanks, JSON punctuation and closing brackets without a
// partner. A line ending in 支払う。"]} loses }, ] and " in turn and stops at 。.
QString 端の破片を落とす(const QString& line)
{
    static const QStringList fragments { u"\""_qs, u"'"_qs, u"["_qs, u"]"_qs, u"{"_qs, u"}"_qs, u","_qs,
                                         u"、"_qs, u" "_qs, u"\t"_qs, u"\u3000"_qs };
    static const QList<QPair<QString, QString>> brackets { { u"」"_qs, u"「"_qs }, { u"』"_qs, u"『"_qs },
                                                           { u"】"_qs, u"【"_qs } };
    QStringList clusters = graphemes(line);
    while (!clusters.isEmpty()) {
        const QString c = clusters.last();
        if (fragments.contains(c)) {
            clusters.removeLast();
            continue;
        }
        auto pair = std::find_if(brackets.begin(), brackets.end(), [&](const auto& p) { return p.first == c; });
        if (pair == brackets.end())
            break;
        // A closing bracket stays if the text before it has an opener still waiting. For 「請求」 the
        // rest holds no 」 and one 「, 0 < 1, so it stays; for 請求」 both counts are 0 and it goes.
        const QStringList rest = clusters.mid(0, clusters.size() - 1);
        if (rest.count(pair->first) < rest.count(pair->second))
            break;
        clusters.removeLast();
    }
    return clusters.join(QString());
}

QString 要約をまとめる(const QStringList& lines)
{
    static const QStringList marks { u"・"_qs, u"-"_qs, u"–"_qs, u"—"_qs, u"*"_qs, u"■"_qs, u"●"_qs, u"◆"_qs,
                                     u"＊"_qs, u">"_qs, u"＞"_qs };
    QStringList kept;
    for (QString line : lines) {
        // A line feed inside an entry would look like a further line once the entries are joined,
        // and would raise the line count that summarise() reports.
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        line = trimmed(line, isSpaceOrBreak);
        // Repeats for stacked marks: "・- 請求" first loses ・, then - and the blank after it. A line
        // of marks alone ends up empty and is left out.
        while (!line.isEmpty()) {
            const QStringList clusters = graphemes(line);
            if (!marks.contains(clusters.first()))
                break;
            line = trimmed(clusters.mid(1).join(QString()), isBlank);
        }
        line = 端の破片を落とす(line);
        if (!line.isEmpty())
            kept.append(line);
    }
    return kept.join(QLatin1Char('\n'));
}

// Cleans first and filters afterwards, so the tests see each tag as it will be printed. "#電気 料金"
// and "電気料金" both become 電気料金, and the second is skipped. The model's order is kept; fewer than
// タグ数の下限 may remain, even none.
QStringList タグを整える(const QStringList& tags)
{
    QStringList result;
    QSet<QString> taken;
    for (const QString& tag : tags) {
        QList<uint> keep;
        for (const uint c : tag.toUcs4()) {
            const bool lineBreak = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
            if (QChar::isSpace(char32_t(c)) || QChar::isPunct(char32_t(c)) || QChar::isSymbol(char32_t(c)) || lineBreak)
                continue;
            keep.append(c);
        }
        // NFC makes a kana with a combining mark equal to its single-scalar form, so the duplicate
        // test recognises both.
        const QString cleaned = QString::fromUcs4(reinterpret_cast<const char32_t*>(keep.constData()), keep.size())
                                    .normalized(QString::NormalizationForm_C);
        const QStringList clusters = graphemes(cleaned);
        if (clusters.isEmpty() || clusters.size() > タグの最大文字数)
            continue;
        // Drops tags made of numbers alone: 2024 and 三十 go, while 2024年 stays because of 年.
        if (std::all_of(clusters.begin(), clusters.end(), [](const QString& c) { return isNumeric(firstScalar(c)); }))
            continue;
        if (taken.contains(cleaned))
            continue;
        taken.insert(cleaned);
        result.append(cleaned);
        // Counted after the filters, so a rejected tag takes no place from a later one.
        if (result.size() == タグ数の上限)
            break;
    }
    return result;
}

// Every return prints one JSON object first. Code 2 belongs to the checks made before the model is
// asked for an answer, code 1 to failures after that.
int summarise(LanguageModel& model, Clock& clock, const Streams& streams)
{
    auto 覚え書き = [&](const QString& text) { streams.writeError(("[Brevlo] " + text + u'\n').toUtf8()); };
    auto 出す = [&](const QJsonObject& object) {
        const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
        streams.writeOutput(line.isEmpty() ? QByteArrayLiteral("{\"error\":\"出力の組み立てに失敗\"}\n") : line + '\n');
    };
    auto 終わる = [&](const QString& message, int code) {
        出す(QJsonObject { { QStringLiteral("error"), message } });
        return code;
    };

    // Asked before standard input is read, so an unavailable model ends the run without waiting
    // for text. The model's own detail takes precedence over the general wording.
    if (const auto reason = model.unavailability())
        return 終わる(QStringLiteral("モデルが使えない: ")
                          + (model.unavailableDetail().isEmpty() ? reasonText(*reason) : model.unavailableDetail()),
                      2);
    覚え書き(QStringLiteral("モデル: 使える"));

    const QByteArray 入ってきた = streams.readInput();
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder converts only when its result is turned into a QString. The declared type
    // therefore matters: with auto, hasError() would be asked before any decoding had happened.
    const QString decoded = decoder(入ってきた);
    if (decoder.hasError())
        return 終わる(QStringLiteral("入力がUTF-8として読めない"), 2);
    const QString 詰めた = trimmed(decoded, isSpaceOrBreak);
    if (詰めた.isEmpty())
        return 終わる(QStringLiteral("本文が空"), 2);
    // Counts the whole trimmed text, while the checks below look only at the part of up to 6000
    // characters that the model may see.
    qsizetype 全字数 = 0;
    const QString 見る本文 = 先頭を取る(詰めた, 上限文字数, &全字数);
    QStringList 意味のある字たち;
    for (const QString& c : graphemes(見る本文))
        if (意味のある字か(c))
            意味のある字たち.append(c);
    const qsizetype m = 意味のある字たち.size();
    if (m < 下限文字数)
        return 終わる(QStringLiteral("本文が短すぎる（意味のある字が%1字・%2字未満）").arg(m).arg(下限文字数), 2);
    QSet<QString> distinct;
    for (const QString& c : std::as_const(意味のある字たち))
        distinct.insert(c.normalized(QString::NormalizationForm_C));
    const qsizetype 異なり字数 = distinct.size();
    if (異なり字数 < 下限異なり字数)
        return 終わる(QStringLiteral("本文が短すぎる（同じ字の繰り返し・異なる字が%1種・%2種未満）")
                          .arg(異なり字数)
                          .arg(下限異なり字数),
                      2);
    覚え書き(QStringLiteral("本文 %1字（意味のある字 %2・異なり %3）").arg(全字数).arg(m).arg(異なり字数));

    const QString 指示 = instructions();
    const QByteArray schema = answerSchema();
    // All attempts share the budget that starts here, so a retry gets what is left: if 20 seconds
    // have passed, the next call is given 30.
    const double 始め = clock.now();
    std::optional<Answer> 出来上がり;
    bool 切り詰めた = false;
    const QString timeOutText = QStringLiteral("生成が時間切れ（%1秒）").arg(秒の表示(制限秒));
    QString 最後の失敗 = QStringLiteral("生成に失敗: 生成できなかった");
    constexpr int steps = int(std::size(切り直しの段));
    for (int i = 0; i < steps; ++i) {
        const int cut = 切り直しの段[i];
        const double elapsed = clock.now() - 始め;
        // Also keeps the seconds handed to respond() above zero.
        if (elapsed >= 制限秒) {
            最後の失敗 = timeOutText;
            break;
        }
        const QString text = 先頭を取る(見る本文, cut);
        if (i == 0 && 全字数 > 上限文字数)
            覚え書き(QStringLiteral("先頭 %1字に切った").arg(上限文字数));
        else if (i > 0)
            覚え書き(QStringLiteral("長すぎると言われたので %1字で試し直す（%2回目）").arg(cut).arg(i + 1));
        try {
            出来上がり = model.respond(指示, 頼み + QStringLiteral("\n\n") + text, schema, 制限秒 - elapsed);
            // Compares with the length before any cut: 7000 characters at the 6000 step give true,
            // 5000 at the same step give false.
            切り詰めた = cut < 全字数;
            break;
        } catch (const TimeOut&) {
            最後の失敗 = timeOutText;
            break;
        } catch (const GenerationError& error) {
            最後の失敗 = 言い換える(error);
            // Only a text that is too long is worth a shorter attempt. After the last step this
            // error is the one reported.
            if (error.kind == GenerationErrorCase::exceededContextWindowSize && i + 1 < steps)
                continue;
            break;
        } catch (const std::exception& error) {
            最後の失敗 = QStringLiteral("生成に失敗: ") + typeNameOf(error);
            break;
        }
    }
    if (!出来上がり)
        return 終わる(最後の失敗, 1);

    const QString 要約 = 要約をまとめる(出来上がり->要約);
    const QStringList タグ = タグを整える(出来上がり->タグ);
    // Having no tags is accepted, but a summary that cleaning left empty counts as a failure.
    if (要約.isEmpty())
        return 終わる(QStringLiteral("要約が空だった"), 1);
    const QString 秒 = QString::asprintf("%.1f", clock.now() - 始め);
    const qsizetype lines = 要約.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
    覚え書き(QStringLiteral("要約 %1字・%2行／タグ %3個／%4秒").arg(graphemes(要約).size()).arg(lines).arg(タグ.size()).arg(秒));
    // QJsonObject sorts its keys, so the order written here does not decide the output. 秒 goes out
    // as a string with one decimal, such as "3.2", not as a number.
    出す(QJsonObject {
        { QStringLiteral("タグ"), QJsonArray::fromStringList(タグ) },
        { QStringLiteral("モデル"), model.modelName() },
        { QStringLiteral("切り詰め"), 切り詰めた },
        { QStringLiteral("秒"), 秒 },
        { QStringLiteral("要約"), 要約 },
    });
    return 0;
}

} // namespace Brevlo
