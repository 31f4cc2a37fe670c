#pragma once
// The words of user texts that name a macOS-only thing, and what a text
// says on Linux instead: one table for every subsystem. A text is used as
// the application's texts are given, except that it takes the right-hand
// side where it would name the left-hand side; a sentence that describes a
// macOS action describes what this system offers in its place, with the
// same meaning and about the same length. The tests look for every
// left-hand side in every user text.

#include <QStringView>

namespace LinuxWords {

struct Pair {
    QStringView mac;   // what a text must not name
    QStringView here; // what it says instead
};

inline constexpr Pair table[] = {
    // Keys and places.
    {u"⌘", u"Ctrl+"},
    {u"Finder", u"ファイルマネージャ"},
    {u"このMac", u"このパソコン"},
    {u"Mac", u"パソコン"},
    {u"Dock", u"パネル"},
    {u"システム設定", u"システムの設定"},
    {u"macOS", u"OS"},
    // Actions the desktop offers in their place.
    {u"「サービス」", u"ファイルマネージャの右クリックの「オリスカで変換」（デスクトップのアクション）"},
    {u"このアプリケーションで開く", u"アプリケーションで開く"},
    {u"はずみます", u"目立つ表示になって知らせます（ウインドウマネージャの知らせ）"},
    {u"緑のボタン", u"ウインドウの最大化ボタン"},
    {u"Apple Intelligence", u"このパソコンの Ollama（ローカルのAI）"},
    {u"ダウンロード済みを保持", u"同期アプリで、いつもこのパソコンに置く設定"},
    {u"プライバシーとセキュリティ", u"フォルダの読み取りの権限"},
    {u"Mail など", u"Thunderbird など"},
    {u"アプリケーションフォルダ", u"インストールした場所"},
    {u"iCloud", u"クラウドのドライブ（同期アプリ）"},
};

} // namespace LinuxWords
