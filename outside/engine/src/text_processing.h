#pragma once
// Text steps between recognition and the text layer: NFKC, the user's
// dictionary, the character counts of the statistics, and the text file.

#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Characters as the statistics count them: code points that are not white space.
long long countCharacters(const QString& text);

// NFKC of `raw`; *changed receives the number of raw characters (code points)
// that NFKC changes.
QString normalizeNfkc(const QString& raw, long long* changed);

// The recogniser has no yen sign of its own and reads ¥ as a backslash: a
// backslash before a figure, or anywhere in a line with Japanese text, is the
// yen sign (U+00A5, which NFKC makes of the full-width one too). A backslash
// among Latin text alone (a Windows path) stays.
QString yenSigns(const QString& line);

// The user's misreading dictionary ("置換" pairs of the dictionary file).
class Dictionary {
public:
    // Reads the file as the application's editor does. On an unreadable or
    // unparsable file returns nothing and sets *reason.
    static std::optional<Dictionary> load(const QString& path, QString* reason);

    // Exact replacement within one line: left to right, at each place the
    // longest matching wrong form (equal length: the earliest entry), then
    // on after the replaced text (no cascading). Wrong forms are compared
    // after NFKC; right forms are inserted as written.
    QString apply(const QString& text);

    long long fixedChars() const { return fixedChars_; }
    long long fixedTerms() const;

    struct Pair {
        QString wrong;
        QString right;
    };
    explicit Dictionary(std::vector<Pair> pairs);

private:
    std::vector<Pair> pairs_;          // wrong forms NFKC-normalised
    std::vector<bool> used_;
    long long fixedChars_ = 0;
};

// Boxes for the characters of `to`, a changed copy of `from` whose
// characters (code points) lie in `cells`: characters both texts share keep
// their box; a changed stretch takes the place of what it replaced, or the
// gap between its neighbours, shared out along the line (downward when
// `vertical`). Empty when `cells` does not match `from`.
std::vector<QRect> carryCells(const QString& from, const std::vector<QRect>& cells, const QString& to, bool vertical);

// Longest common subsequence length of two texts (code points, white space
// ignored) and the size of their character multiset intersection.
long long lcsLength(const QString& a, const QString& b);
long long multisetIntersection(const QString& a, const QString& b);
