#include "text_processing.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <unordered_map>

namespace {

QList<uint> significant(const QString& s)
{
    QList<uint> out;
    for (uint c : s.toUcs4())
        if (!QChar::isSpace(c))
            out.push_back(c);
    return out;
}

} // namespace

long long countCharacters(const QString& text)
{
    long long n = 0;
    for (uint c : text.toUcs4())
        if (!QChar::isSpace(c))
            ++n;
    return n;
}

QString normalizeNfkc(const QString& raw, long long* changed)
{
    long long n = 0;
    for (uint c : raw.toUcs4()) {
        const QString one = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        if (one.normalized(QString::NormalizationForm_KC) != one)
            ++n;
    }
    if (changed)
        *changed = n;
    return raw.normalized(QString::NormalizationForm_KC);
}

std::optional<Dictionary> Dictionary::load(const QString& path, QString* reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("辞書を読み込めません: ") + file.errorString();
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        *reason = QStringLiteral("辞書の形式が正しくありません");
        return std::nullopt;
    }
    std::vector<Pair> pairs;
    const QJsonValue list = doc.object().value(QStringLiteral("置換"));
    if (list.isArray()) {
        const QJsonArray array = list.toArray();
        const bool allObjects = std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return v.isObject(); });
        if (allObjects) {
            for (const QJsonValue& v : array) {
                const QJsonObject o = v.toObject();
                const QJsonValue wrong = o.value(QStringLiteral("誤"));
                const QJsonValue right = o.value(QStringLiteral("正"));
                if (!wrong.isString() || !right.isString() || wrong.toString().isEmpty())
                    continue;
                pairs.push_back({wrong.toString(), right.toString()});
            }
        }
    }
    return Dictionary(std::move(pairs));
}

Dictionary::Dictionary(std::vector<Pair> pairs)
{
    for (Pair& p : pairs) {
        p.wrong = p.wrong.normalized(QString::NormalizationForm_KC);
        if (!p.wrong.isEmpty())
            pairs_.push_back(std::move(p));
    }
    used_.assign(pairs_.size(), false);
}

QString Dictionary::apply(const QString& text)
{
    if (pairs_.empty())
        return text;
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        int best = -1;
        for (size_t k = 0; k < pairs_.size(); ++k) {
            const QString& w = pairs_[k].wrong;
            if (best >= 0 && w.size() <= pairs_[size_t(best)].wrong.size())
                continue;
            if (QStringView(text).mid(i).startsWith(w))
                best = int(k);
        }
        if (best < 0) {
            out += text.at(i);
            ++i;
            continue;
        }
        const Pair& p = pairs_[size_t(best)];
        out += p.right;
        fixedChars_ += countCharacters(p.wrong);
        used_[size_t(best)] = true;
        i += p.wrong.size();
    }
    return out;
}

long long Dictionary::fixedTerms() const
{
    return std::count(used_.begin(), used_.end(), true);
}

long long lcsLength(const QString& a, const QString& b)
{
    const QList<uint> x = significant(a), y = significant(b);
    if (x.isEmpty() || y.isEmpty())
        return 0;
    std::vector<int> prev(size_t(y.size()) + 1, 0), cur(size_t(y.size()) + 1, 0);
    for (qsizetype i = 1; i <= x.size(); ++i) {
        for (qsizetype j = 1; j <= y.size(); ++j)
            cur[size_t(j)] = x[i - 1] == y[j - 1] ? prev[size_t(j - 1)] + 1 : std::max(prev[size_t(j)], cur[size_t(j - 1)]);
        std::swap(prev, cur);
    }
    return prev[size_t(y.size())];
}

long long multisetIntersection(const QString& a, const QString& b)
{
    std::unordered_map<uint, long long> counts;
    for (uint c : significant(a))
        ++counts[c];
    long long n = 0;
    for (uint c : significant(b)) {
        auto it = counts.find(c);
        if (it != counts.end() && it->second > 0) {
            --it->second;
            ++n;
        }
    }
    return n;
}
