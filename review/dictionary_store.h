#pragma once
// The misreading dictionary: the user's pairs of a text exactly as the engine
// misreads it ("誤") and its right form ("正"), kept in dictionary.json in the
// data folder. The engine replaces exact matches during later conversions.
//
// DictionaryStore is the only writer of dictionary.json. Every assignment to
// `entries` (by the store's own operations or by a view's row editing) is
// written to disk at once, except while the store is loading; the store never
// raises: `statusMessage` says why a change is not on disk.
//
// A file that exists but cannot be read is never replaced: the store shows a
// message and refuses every save until a later load() succeeds. A file whose
// contents cannot be used (not JSON, not an object, or a "置換" list that the
// store could not take whole) is copied to "dictionary.json.broken-<time>"
// before the first save replaces it; when that copy cannot be made, nothing
// is saved.

#include "foundation/observed.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

// One pair of the dictionary. The id is made fresh whenever an entry is
// created and is never written to the file.
struct DictEntry {
    QUuid id;
    QString wrong; // the misread text ("誤")
    QString right; // the right text ("正"); may be empty

    bool operator==(const DictEntry&) const = default;

    // A new entry with a fresh id.
    static DictEntry make(const QString& wrong, const QString& right);
};

namespace DictionaryTexts {
inline const QString brokenFile =
    QStringLiteral("辞書ファイルを読めませんでした（形式が壊れている可能性）。編集して保存すると作り直します。");
inline const QString unreadableFile =
    QStringLiteral("辞書ファイルを読めませんでした。読めるようになるまで、辞書の変更は保存しません。");
inline const QString brokenFileNotKept =
    QStringLiteral("壊れた辞書ファイルの控えを残せなかったため、辞書を保存しませんでした。");
inline const QString cannotSave = QStringLiteral("辞書を保存できませんでした。");
inline const QString defaultDescription = QStringLiteral(
    "オリスカのユーザー辞書。OCR が同じ語をいつも同じように読み違えるとき、誤→正の完全一致で直します。"
    "アプリの「表示 › 辞書を編集…」から追加・編集できます（保存すると次の変換から反映）。"
    "ここに登録した語だけを直し、それ以外は一切変更しません（過剰修正を避ける設計）。"
    "誤字は OCR が実際に出したとおりに書いてください。");
inline const QString csvCannotOpen = QStringLiteral("CSV を開けませんでした。");
// Follows csvCannotOpen when the file is over the 64 MB a CSV may have.
inline const QString csvTooLarge = QStringLiteral("ファイルが大きすぎます（64 MB まで読み込めます）。");
inline const QString csvUnknownEncoding =
    QStringLiteral("CSV の文字コードを判別できませんでした（UTF-8 で保存し直してください）。");
inline const QString csvCannotWrite = QStringLiteral("CSV を書き出せませんでした。");
} // namespace DictionaryTexts

class DictionaryStore : public QObject {
    Q_OBJECT
public:
    // Starts empty and loads the file at once. The application uses shared();
    // separate instances exist only in tests.
    explicit DictionaryStore(QObject* parent = nullptr);

    // The one store of the application, made on first use (main thread).
    static DictionaryStore& shared();

    // The dictionary in display order, which is also the order of the file.
    Observed<QList<DictEntry>> entries;
    // The last error or notice for the user; none when there is none.
    Observed<std::optional<QString>> statusMessage;

    // The whole top-level object of the file as last read or written; keys
    // this application does not know are kept in it.
    const QJsonObject& root() const { return root_; }
    // True only while load() runs.
    bool isLoading() const { return isLoading_; }

    // Reads the file into root() and entries. Writes nothing.
    void load();
    // Writes root() with "版" and "置換" (the trimmed entries).
    void save();
    // Adds one pair, or overwrites the right form of the first entry with the
    // same wrong form. A wrong form that is blank after trimming does nothing.
    void add(const QString& wrong, const QString& right);
    // Splits `wrong` at "|" (or "｜") and adds each form with `right`;
    // returns how many forms were added or overwritten.
    int addMany(const QString& wrong, const QString& right);
    // Removes the entry with that id (and saves, even when there is none).
    void remove(const QUuid& id);
    // CSV import, adding: a known wrong form gets the imported right form.
    void merge(const QList<DictEntry>& imported);
    // CSV import, replacing: the imported entries with fresh ids.
    void replaceAll(const QList<DictEntry>& imported);
    // Saves when dictionary.json does not exist yet.
    void createFileIfMissing();

    // --- CSV exchange (dictionary_csv.cpp) ---
    // Writes the entries as CSV to `path`, atomically: UTF-8 with a byte
    // order mark, the header "誤,正", one line per entry with a non-blank
    // wrong form (both texts trimmed), CR LF after every line. Returns true
    // only when the file was written; otherwise statusMessage says why (a
    // success leaves statusMessage as it was).
    bool exportCSV(const QString& path);
    // Reads the pairs of a CSV file (UTF-8, else Windows' Shift-JIS), skipping
    // a header on the first row, rows with a blank wrong form and rows whose
    // two forms are equal. None, with statusMessage set, when the file cannot
    // be read or decoded; an empty list when it holds no usable pair.
    std::optional<QList<DictEntry>> readCSV(const QString& path);
    // The bytes exportCSV() writes for `entries`.
    static QByteArray csvBytes(const QList<DictEntry>& entries);
    // One field as written: quoted, with inner quotes doubled, when it holds a
    // comma, a double quote, a line feed or a carriage return.
    static QString csvField(const QString& text);
    // The rows of a CSV text, each a list of fields. Quotes open and close
    // quoted sections anywhere in a field; LF, CR and CR LF end rows outside
    // them; blank lines are dropped.
    static QList<QStringList> parseCSV(const QString& text);
    // The text of CSV bytes: strict UTF-8 (the byte order mark kept as
    // U+FEFF), else Windows' Shift-JIS (CP932); none when neither fits.
    static std::optional<QString> decodeCSV(const QByteArray& bytes);

    // <data folder>/dictionary.json.
    static QString fileURL();
    // The object of a new file: "版", "説明" and "例".
    static QJsonObject defaultRoot();
    // Whether conversions use the dictionary: the user default
    // "dictionaryEnabled", true when absent or not a Boolean. Any thread.
    static bool isEnabled();
    // The dictionary file to hand to a conversion: fileURL() when the
    // dictionary is switched on and the file exists; none otherwise.
    // Creates nothing, reports nothing. Any thread.
    static std::optional<QString> activeFile();

    // Blanks (Unicode space separators and the tab) removed from both ends;
    // line breaks stay.
    static QString trimmed(const QString& text);

private:
    // Copies the current file to "dictionary.json.broken-<time>". Raises
    // FileSystemError when the copy cannot be made.
    static QString keepBrokenFile();

    QJsonObject root_;
    bool isLoading_ = false;
    // The file exists but could not be read: save() refuses until load() succeeds.
    bool refuseSaving_ = false;
    // The file held contents the store could not take whole: copy it aside
    // before it is first replaced.
    bool keepFileBeforeReplacing_ = false;
};
