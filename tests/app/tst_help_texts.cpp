/*
 * Tests the help document and the window that shows it. expectedTexts() holds a second, literal
 * copy of the whole document, and actualText() finds the matching text in HelpTexts by section and
 * row, so a changed word fails under its own row name. Further slots check the document's shape,
 * the wording it must not contain and the mail address filled into it. The last three open a
 * UsageView and check its labels, its ways of closing, its scrolling by keyboard and the flag that
 * opens and closes it. A change to the help wording has to be made in the table here as well.
 */
#include "common/test_env.h"

#include "app/feedback_report.h"
#include "app/help_texts.h"
#include "app/help_window.h"
#include "foundation/linux_words.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// Passed to HelpTexts::sections() wherever the table is compared. The table spells the same
// address out in row 14.2, so the two have to change together.
const QString address = QStringLiteral("support@example.jp");

// Every text of the document, in order, as (section, row, is-title, text);
// section -1 is the intro line and row -1 a heading.
struct Expected {
    // Names the data row in the test output. The numbers in it count from 1 while section and row
    // count from 0, so "5.10" is section 4, row 9.
    const char* name;
    int section;
    int row;
    QString text;
    // Picks the row's title instead of its text. It matters only where section and row are both 0
    // or more, because actualText() returns the intro or a heading before looking at it.
    bool title = false;
};

// The list has 107 entries: 1 intro, 14 headings, 88 row texts and 4 step titles. shape() works
// out the same total from the document, so a text added there without an entry here is noticed.
QList<Expected> expectedTexts()
{
    QList<Expected> list;
    // Puts the title flag last with a default, so that just the four step titles need to mention
    // it. The argument order differs from the order of the fields in the braces only by name, not
    // by position.
    auto add = [&list](const char* name, int section, int row, const QString& text, bool title = false) {
        list.append({name, section, row, text, title});
    };
        add("intro", -1, -1, u"スキャンPDFを、縦書き・複雑レイアウトでも検索・コピーできるPDFに変換します。"_qs);
        add("1 heading", 0, -1, u"使いかた"_qs);
        // The steps of the first section take two entries with the same section and row, one for
        // the title and one for the text below it.
        add("1.1 title", 0, 0, u"PDFを追加する"_qs, true);
        add("1.1", 0, 0, u"ウインドウにPDFをドラッグ&ドロップするか、「ファイルを選択…」（Ctrl+O）で選びます。フォルダを渡すと、その直下のPDFがまとめて入ります。"_qs);
        add("1.2 title", 0, 1, u"紙の種類を選ぶ"_qs, true);
        add("1.2", 0, 1, u"はじめは「書類」です。レシート・名刺のときは切り替えると、変換のあとにファイル名の提案が出ます（下の「紙の種類とファイル名の提案」をご覧ください）。本や冊子のときは「本」を選んでください。"_qs);
        add("1.3 title", 0, 2, u"「変換」を押す"_qs, true);
        add("1.3", 0, 2, u"複数まとめて変換できます。縦書き・複雑レイアウトの解析には数秒/頁かかります。途中で「キャンセル」（Ctrl+.）できます。"_qs);
        add("1.4 title", 0, 3, u"できたPDFを開く"_qs, true);
        add("1.4", 0, 3, u"行の「プレビュー」で中身を確認、フォルダアイコンで、できたPDFがある場所をファイルマネージャに表示します。"_qs);
        add("2 heading", 1, -1, u"ファイルマネージャから使う"_qs);
        // From this section on the rows have no title, so there is one entry for each row.
        add("2.1", 1, 0, u"PDFを右クリックして「アプリケーションで開く」→「オリスカ」を選ぶと、そのPDFが一覧に入ります。パネルのオリスカのアイコンに、PDFやフォルダをドラッグしても入ります。変換は、「変換」を押すまで始まりません。"_qs);
        add("2.2", 1, 1, u"ファイルマネージャの右クリックに「オリスカで変換」が出るときは、それを選ぶと、一覧に入れて、そのまま変換を始めます（「変換」を押したときと同じ確認をしてから始めます）。"_qs);
        add("2.3", 1, 2, u"「オリスカで変換」を選んでも、一覧に入るだけで変換が始まらないときがあります。ほかの変換の途中のとき、確認のウインドウが開いているとき、まだ変換していないPDFが一覧に残っているときです。そのときは「変換」を押してください。一覧のPDFをまとめて変換します。"_qs);
        add("2.4", 1, 3, u"ほかのアプリを見ている間に、変換が終わるか、確認のウインドウが出て止まると、パネルのオリスカが目立つ表示になって知らせます。"_qs);
        add("3 heading", 2, -1, u"フォルダを見張って自動で変換する"_qs);
        add("3.1", 2, 0, u"スキャナーがPDFを保存するフォルダを選んでおくと、そこに新しく届いたPDFを、自動で検索できるPDFに変換します。Obsidian を使っていなくても使えます。設定（Ctrl+,）の「保存」で、「フォルダを見張って自動で変換する」の「選ぶ…」を押します。"_qs);
        add("3.2", 2, 1, u"出来上がりは、同じフォルダに「<元の名前>_orisca.pdf」で保存します。元のPDFは動かしません。保存のしかたで「元のPDFと置き換える」を選んでいても、見張りでは置き換えません。"_qs);
        add("3.3", 2, 2, u"選んだときにフォルダに在ったPDFは変換しません。そのあとに届いたPDFだけを、1枚ずつ順に変換します。もともと文字が入っているPDFは、変換せずにそのままにします。フォルダの中のフォルダは見ません。"_qs);
        add("3.4", 2, 3, u"紙の種類と「テキスト(.txt)も書き出す」は、そのとき画面で選んでいるものを使います。"_qs);
        add("3.5", 2, 4, u"見張るのは、オリスカを開いている間です。閉じている間に届いたPDFは、次に開いたときに変換します。「墨消しモード」を入れている間は、変換せずに待ちます。「キャンセル」で止めたときは、待っていたPDFも止まり、次に開いたときに変換します。"_qs);
        add("3.6", 2, 5, u"変換できなかったPDFがあると、パネルのオリスカのアイコンに、その数が出ます。行き先が「このパソコンに保存」で、保存のしかたが「別名で保存する」のときは、「変換」を押すと、そのPDFをもう一度変換できます。"_qs);
        add("3.7", 2, 6, u"Obsidian書庫に入れる見張り（設定の「Obsidian書庫」）とは別のものです。両方を使うことも、同じフォルダを選ぶこともできます。"_qs);
        add("4 heading", 3, -1, u"できたファイルの場所"_qs);
        add("4.1", 3, 0, u"できたPDFは、元のPDFと同じフォルダに置かれます。名前の付け方は設定（Ctrl+,）の「保存のしかた」で選べます。今どちらかは、画面下の「保存:」で分かります。"_qs);
        add("4.2", 3, 1, u"「別名で保存する」— 元のPDFはそのままに、「<元の名前>_orisca.pdf」を隣に作ります。同じ名前のファイルが既にある場合も上書きせず、「 2」「 3」…を付けて別名で保存します。"_qs);
        add("4.3", 3, 2, u"「元のPDFと置き換える」— 元のPDFと同じ名前・同じ場所に、検索できるPDFを置きます。置き換える前の原本は、設定で決めたフォルダへ移します（消しません）。移し先に同じ名前があるときは「 2」「 3」…を付けるので、前の原本も残ります。"_qs);
        // The longest section, with 16 rows: names 5.1 to 5.16 stand for rows 0 to 15. Inserting a
        // row in the middle shifts the row numbers of those after it, as well as the count
        // expected in shape().
        add("5 heading", 4, -1, u"Obsidian書庫に入れる"_qs);
        add("5.1", 4, 0, u"Obsidian をお使いの方は、読み取ったPDFを Obsidian の保管庫（ヴォールト）にノート1つとして積めます。スキャンした紙のPDFも、メールで届いたPDFも、同じように入ります。画面の「行き先」で「Obsidian書庫に入れる」を選ぶと、保管庫のフォルダをお尋ねします（選ばずに閉じると「このパソコンに保存」に戻ります）。あとから選び直すときは設定（Ctrl+,）の「Obsidian書庫」です。"_qs);
        add("5.2", 4, 1, u"保管庫の中に「<年>/名前.md」と「_添付/<年>/名前.pdf」を1組で作ります。元のPDFは動かしません（複製が入ります）。ふつうのフォルダとファイルなので、Obsidian をやめても中身はそのまま読めます。"_qs);
        add("5.3", 4, 2, u"名前と置き場所は、設定（Ctrl+,）の「Obsidian書庫」で変えられます。「元のファイル名のまま」を選ぶと、PDFの名前を変えずに入れます（例：「012_読書メモ.pdf」なら「012_読書メモ.md」と「012_読書メモ.pdf」）。「選んだフォルダに置く」を選ぶと、保管庫の中の決めたフォルダに入れます。年のフォルダ・「_添付」・「発行元」「宛名」のフォルダは作りません。PDFのフォルダは、ノートと別のフォルダにもできます。"_qs);
        add("5.4", 4, 3, u"ノートには、題・発行元・発行日などのプロパティと、要約・PDF・全文が入ります。要約は、このパソコンの中だけで動くAIが書きます（書類の中身が外に送られることはありません）。ただし下書きですので、大事なところは同じノートに入っているPDFでお確かめください。要約が付くのは、このパソコンで Ollama（ローカルのAI）が動いていて、要約のモデルが入っているときだけです。要約が作れなかったときも、ノートは作ります（題・発行元・PDF・全文はそのまま入ります）。作れなかったときは、終わった行に「要約なし（このパソコンでは作れません）」と出ます。お使いのパソコンでは作れる場合でも、字がとても少ないPDFは要約できません。そのときは「要約なし（この紙は字が少なくて作れませんでした）」と出ます。"_qs);
        add("5.5", 4, 4, u"プロパティの名前は、設定（Ctrl+,）の「Obsidian書庫」にある「プロパティの名前」で、項目ごとに変えられます（例：「取込日」を「created」にする）。入れない項目も選べます。何も変えなければ、今までどおりの名前で入れます。「説明」（PDFから読み取った題・発行元・発行日で作る一文。要約は入れません）と「取込日時」も選べます（はじめは入れない設定です）。すでに書庫に入っているノートは書き換えません。"_qs);
        add("5.6", 4, 5, u"この行き先では、PDFを見分けてから動きます。もともと文字が入っているPDFはOCRを飛ばし、縮むPDFだけ縮めます。何をしたかは、終わった行に「OCRなし（PDFの文字をそのまま使いました）」「圧縮 4.8MB → 3.3MB（69%）」のように出ます。ほとんどのPDFは縮まないので、そのときは「圧縮なし」と出ます。"_qs);
        add("5.7", 4, 6, u"この行き先を選んでいる間は、「紙の種類」は選びません（同梱の道具がPDFを見分けます）。「テキスト(.txt)も書き出す」も使いません（全文はノートの中に入ります）。「墨消しモード」を入れると、黒く塗ったPDFだけがObsidian書庫に入ります（「墨消しモード」の節）。"_qs);
        add("5.8", 4, 7, u"Obsidian書庫に入れたPDFも、「効果の履歴」に積みます。ただし「OCRなし」と出たPDFは積みません（読み取っていないので、数える字数がありません）。"_qs);
        add("5.9", 4, 8, u"スマホで撮った写真も入れられます（「行き先」が「Obsidian書庫に入れる」のときだけ受け取ります）。同じものを何枚か撮ったときは、まとめて落とすと1つのノートになります。別のものが混ざっていたら、行の「分ける」で1枚ずつに分かれます。"_qs);
        add("5.10", 4, 9, u"写真の行には「この写真の名前:」の欄が出ます。ここに打った言葉が、ノートの題とファイル名になります。機械が読んだ案を入れてありますが、商品名などは機械では読み取れませんので、必ず目で見て直してください（空のままでは実行できません）。"_qs);
        add("5.11", 4, 10, u"「行き先」が出てこないパソコンもあります（同梱の道具を動かせないとき）。何が足りないかは設定（Ctrl+,）の「Obsidian書庫」に出ます。保管庫が見つからなくなったとき（フォルダを移した・外付けを外した）も、同じ画面で選び直してください。"_qs);
        add("5.12", 4, 11, u"保管庫を Git で管理している方へ：送り先（push する先）の設定が無ければ、そのまま入ります。送り先があるときは、はじめて入れる前に1回だけ「この保管庫は Git で管理されています」という窓が出て、送り先の場所を見せます。"_qs);
        add("5.13", 4, 12, u"送り先が非公開（Private）のリポジトリなら、見られるのはご本人と招いた人だけなので、「非公開（Private）なので入れる」を押してください。公開（Public）のリポジトリだと、入れたPDFをだれでも見られます。そのときは「やめる」を押して、Git の外にあるフォルダを選んでください。確かめたことは、設定（Ctrl+,）の「Obsidian書庫」で取り消せます。"_qs);
        add("5.14", 4, 13, u"送り先がある保管庫には、100MBを超えるPDFは入れません。GitHub などは100MBを超えるファイルを受け取らず、一度入ると、そのあと保管庫の中身が全部送れなくなるためです。大きなPDFは、プレビューなどでページを分けてから入れてください。"_qs);
        add("5.15", 4, 14, u"保管庫を Nextcloud や Dropbox などのクラウドのドライブに置いている方は、保管庫の中身を、いつもこのパソコンに置いたままにする設定にしてください。中身がクラウドにだけあると、PDFを1つ入れるたびに、これまでのノートをクラウドから取り寄せて読むので、時間がかかります（試したときは、ふだん2秒で入るPDFに30秒ほどかかりました）。ネットにつながっていないときは、入らないこともあります。"_qs);
        add("5.16", 4, 15, u"Nextcloud や Dropbox のときは、同期アプリの設定で、保管庫のフォルダをいつもこのパソコンに置く設定（オンラインだけにしない）にします。rclone のときは、マウントではなく同期（rclone sync など）で、このパソコンにフォルダを置きます。"_qs);
        add("6 heading", 5, -1, u"フォルダを見張って自動で入れる"_qs);
        add("6.1", 5, 0, u"スキャナーがPDFを保存するフォルダを選んでおくと、そこに新しく届いたPDFを、自動でObsidian書庫に入れます。どのメーカーのスキャナーでも使えます（スキャナーのアプリで、保存先のフォルダを決められるものなら）。設定（Ctrl+,）の「Obsidian書庫」で、「フォルダを見張って自動で入れる」の「選ぶ…」を押して、フォルダを選んでください。やめるときは「見張らない」を押します。"_qs);
        add("6.2", 5, 1, u"選んだときにフォルダに在ったPDFは入れません。そのあとに届いたPDFだけを、1枚ずつ順に入れます。元のPDFは動かしません（Obsidian書庫には複製が入ります）。フォルダの中のフォルダは見ません。"_qs);
        add("6.3", 5, 2, u"スキャナーが書き終わるのを待ってから入れるので、スキャンしてからノートができるまで、1枚につき30秒から1分ほどかかります。"_qs);
        add("6.4", 5, 3, u"見張るのは、オリスカを開いている間です。閉じている間に届いたPDFは、次に開いたときに入れます。設定の「パソコンの起動時にオリスカを開く」を入れておくと、パソコンを起動したときから見張ります。"_qs);
        add("6.5", 5, 4, u"見張っている間は、窓の上に「フォルダを見張っています」の帯が出ます。見張りから入れたPDFの行には「見張っているフォルダから」と出ます。入らなかったPDFがあると、パネルのオリスカのアイコンに、その数が出ます。入れ直すときは、行き先を「Obsidian書庫に入れる」にして、ボタンを押してください。"_qs);
        add("6.6", 5, 5, u"見張るには、オリスカがそのフォルダを読めなければなりません。読めないとき（読み取りの権限がない、ディスクを外した、など）は、帯に「見張るフォルダを読めません」と出ます。そのときは、ファイルマネージャでフォルダの読み取りの権限を直すか、ディスクをつなぎ直してください。"_qs);
        add("7 heading", 6, -1, u"紙の予定をカレンダーやリマインダーに入れる"_qs);
        add("7.1", 6, 0, u"紙の種類を「書類」にして読んだ紙や、Obsidian書庫に入れたPDFに、予約の日・支払いの期限・工事の日などが書いてあると、読み終わったあとに「この紙の予定を、カレンダーかリマインダーに入れます」という窓が出ます。「このパソコンに保存」でも「Obsidian書庫に入れる」でも出ます。"_qs);
        add("7.2", 6, 1, u"「このパソコンに保存」で「このPDFには、もともと文字が入っています（変換していません）」と出たPDFには、窓は出ません（読み取りをしていないので、予定も探していません）。そのPDFの予定は、「Obsidian書庫に入れる」で入れると聞かれます。"_qs);
        add("7.3", 6, 2, u"窓の中で、入れる先（カレンダーかリマインダー）・件名・日付・時刻・場所・メモ・通知を直せます。講演会の講師の名前や持ち物などは、メモに書いておけます。Obsidian書庫に入れたPDFでは、メモに最初から、PDFの要約（Obsidian書庫のノートに入れたのと同じ、このパソコンの中の AI が書いた下書き）と、Obsidian書庫のPDFの名前が入っています。要らなければ消してから入れてください。同期の道具で Google カレンダーに届けているときは、メモも届きます。最初は、期限や締切のように、その日までにすることはリマインダーに、予約や催しのように、その日そこへ行くことはカレンダーになっています。"_qs);
        add("7.4", 6, 3, u"予定がいくつかあるときは、入れたくない予定の「この予定を入れる」のチェックを外してください。足りない予定は「予定を1件足す」で足せます。「この内容で入れる」を押した予定だけが入ります。「入れない」を押すと、何も入れずに閉じます。"_qs);
        add("7.5", 6, 4, u"カレンダーには、予定が1件ずつ iCalendar のファイル（.ics）として、予定のフォルダ（はじめは ~/.local/share/Orisca/calendars/events）に入ります。このフォルダを読むカレンダーアプリ（khal など）や、カレンダーのサーバーへ届ける同期の道具（vdirsyncer など）を使うと、お使いのカレンダーに届きます。Google カレンダーにも、同期の道具で届けられます（オリスカが Google とやり取りすることはありません）。フォルダは、設定（Ctrl+,）の「予定」で変えられます。"_qs);
        add("7.6", 6, 5, u"リマインダーは、同じように ToDo のファイルとして、リマインダーのフォルダ（はじめは ~/.local/share/Orisca/calendars/reminders）に入ります。場所は、リマインダーではメモの頭に入ります。"_qs);
        add("7.7", 6, 6, u"最初に「この内容で入れる」を押したときに、カレンダー（またはリマインダー）に書き込んでよいかを、オリスカが尋ねます。オリスカは予定を足すだけで、いまある予定やリマインダーを読むことはありません。許可しなかったときは、設定（Ctrl+,）の「予定」で許可できます。"_qs);
        add("7.8", 6, 7, u"機械が紙から読んだ日付なので、予定を見落とす紙や、日付を読み違える紙があります。入れる前に、原本と見比べてください。予定が見つからなかった紙には、窓は出ません。そのときは、終わった行の「予定を手で足す…」を押すと、同じ窓が出て、手で入れられます。"_qs);
        add("7.9", 6, 8, u"窓を出したくないときは、設定（Ctrl+,）の「予定」で「予定が書いてある紙は、カレンダーやリマインダーに入れるか聞く」を外してください。"_qs);
        add("8 heading", 7, -1, u"紙の種類とファイル名の提案"_qs);
        add("8.1", 7, 0, u"「本」— これまでどおりの変換です。本・冊子のようにページ数が多いものは、これを選ぶとまとめて速く変換します。"_qs);
        add("8.2", 7, 1, u"「書類」（はじめはこれ）「レシート」「名刺」— 変換が終わると、行の「ファイル名」の欄に「レシート_2026-07-22_○○商店_1040円」のような名前の案が出ます。欄で直して「この名前に変更」を押したときだけ改名します。勝手には変えません。"_qs);
        add("8.3", 7, 2, u"日付・店名・金額をうまく読み取れなかったときは、提案の名前に「_要確認」が付きます。"_qs);
        add("8.4", 7, 3, u"提案が出るのは、保存が「別名で保存する」のときだけです。「元のPDFと置き換える」では元の名前のまま置き換えます。"_qs);
        add("8.5", 7, 4, u"WordやExcelから作ったPDF（もう文字が入っているPDF）を入れると、「紙の種類」は薄いグレーになって選べなくなります。OCRを掛けない紙なので、選んでも読まれないためです。"_qs);
        add("8.6", 7, 5, u"そのPDFでも、題・発行元・発行日が読み取れたときは、行の「ファイル名」の欄に名前の案が出ます。「元のPDFの名前を変更」を押したときだけ、元のPDFの名前そのものを変えます（中身は触りません。同じ名前のファイルが先にあれば別名になります）。"_qs);
        add("9 heading", 8, -1, u"読み違いをその場で直す"_qs);
        add("9.1", 8, 0, u"変換し終わった行の「プレビュー」を開き、上の「認識結果」に切り替えます。直したい行の枠を押すと、下に読み取った文字が出るので、そこで直します。縦書きの行も、横書きの入力欄で直せます（紙はその行へ寄せて見せます）。"_qs);
        add("9.2", 8, 1, u"直した行は紫の枠になります。まだPDFには入っていません。直し終わったら「PDFに反映」を押してください。出来上がったPDFの文字（検索・コピーの文字）だけを入れ直します。紙の絵は変わりません。「テキスト(.txt)も書き出す」で作ったテキストも一緒に直ります。"_qs);
        add("9.3", 8, 2, u"PDFに入れた行は緑の枠になります。「元に戻す」を押して「PDFに反映」を押すと、読み取ったときの文字に戻せます。まだPDFに入れていない直しは「直しを取り消す」で捨てられます。"_qs);
        add("9.4", 8, 3, u"「読み違いの候補」は、その紙に何度も出る語と1字だけ違う所です（例：ゆうちょ銀行が2回、ゆうちよ銀行が1回出てくる紙）。押すとその行へ移ります。読み違いとは限らないので、自動では直しません。"_qs);
        add("9.5", 8, 4, u"「辞書にも登録…」を押すと、PDFに入れた直しから「誤 → 正」の組を作って見せます。チェックを入れた組だけを辞書に登録し、次に変換する紙から自動で直します。"_qs);
        add("9.6", 8, 5, u"直せるのは、アプリを開いている間、一覧に行が残っている間だけです。行を消したりアプリを終えたりすると、直すための控えも消えます。"_qs);
        add("9.7", 8, 6, u"「このパソコンに保存」で変換した紙だけ直せます。Obsidian書庫に入れた紙・墨消しした紙・外付けのディスクなど別のディスクに保存した紙は、ここでは直せません。"_qs);
        add("10 heading", 9, -1, u"辞書（読み間違いを直す）"_qs);
        add("10.1", 9, 0, u"同じ語がいつも同じように読み違えられるときは、「辞書」に誤→正を登録すると、次の変換から検索・コピーの文字が直ります。登録した語だけを直し、それ以外は一切変えません。"_qs);
        add("10.2", 9, 1, u"「誤」の欄は「|」で区切って複数まとめて書けます（例: 霊雪|雲園 → 霊園）。追加すると1つずつの行に分かれます。"_qs);
        add("10.3", 9, 2, u"辞書の画面（画面下の「辞書」）には「OCR認識に辞書を使う」のスイッチがあります。外すと、登録した語は消さずに、次の変換から辞書を使わなくなります。"_qs);
        add("10.4", 9, 3, u"辞書はこのパソコンの中だけに保存され、外部には送信されません。"_qs);
        // Section numbers have to follow the document's order, since they are used directly as an
        // index: "11 heading" is section 10.
        add("11 heading", 10, -1, u"墨消しモード（黒塗り）"_qs);
        add("11.1", 10, 0, u"「墨消しモード」を入れて「変換」すると、名前・住所・電話番号・メールアドレスなど、個人情報らしき場所を自動で探して黒く塗る候補を出します。あなたが確かめて直してから、黒く塗ったPDFを作ります。元のPDFはそのままです。"_qs);
        add("11.2", 10, 1, u"確認の窓では、黒い所をクリックすると外れます（外した所は点線で残り、もう一度クリックすると戻ります）。隠したい所は、ドラッグで囲むと足せます。囲んだ所もクリックで外せます。"_qs);
        add("11.3", 10, 2, u"間違えたときは「ひとつ戻す」（Ctrl+Z）で取り消せます。小さい字は、拡大（Ctrl+＋）して確かめてください。"_qs);
        add("11.4", 10, 3, u"確認の窓は、端をドラッグすると大きさを変えられます。ウインドウの最大化ボタンを押すと、画面いっぱいで確かめられます。"_qs);
        add("11.5", 10, 4, u"自動で見つけられない所もあります。確定する前に、全部のページを目で確かめてください。"_qs);
        add("11.6", 10, 5, u"行き先が「このパソコンに保存」のときは、元のPDFの隣に「_墨消し.pdf」を作ります。"_qs);
        add("11.7", 10, 6, u"行き先が「Obsidian書庫に入れる」のときは、黒く塗ったPDFだけがObsidian書庫に入ります。ノートの文・要約・発行元などの欄も、塗ったあとのPDFから読み直して作るので、塗った所の字はノートに入りません。そのぶん、ふつうに入れるより時間がかかります。"_qs);
        add("11.8", 10, 7, u"ファイルの名前は塗れません。名前に個人情報が入っているときは、先にファイルの名前を変えてください（Obsidian書庫では、ノートの「元のファイル名」の欄にも入ります）。"_qs);
        add("11.9", 10, 8, u"「墨消しモード」を入れている間は、見張っているフォルダに届いたPDFをObsidian書庫に入れずに待ちます（黒く塗らずに入ってしまわないように）。墨消しモードを切ると、入り始めます。"_qs);
        add("11.10", 10, 9, u"写真は墨消しできません（黒く塗れるのはPDFだけです）。"_qs);
        add("11.11", 10, 10, u"うっかり黒塗りしないよう、このスイッチはアプリを立ち上げ直すと必ずオフに戻ります。"_qs);
        add("12 heading", 11, -1, u"そのほか"_qs);
        add("12.1", 11, 0, u"「テキスト(.txt)も書き出す」を入れると、PDFと並べて本文のテキストファイルも作られます。"_qs);
        add("12.2", 11, 1, u"「効果の履歴」に、どれだけ読める・検索できるようになったかが貯まっていきます。履歴はこのパソコンの中だけに保存され、外部には送信されません。"_qs);
        add("12.3", 11, 2, u"「プレビュー」では、どこをどう読み取ったかの枠（縦書き=青・横書き=オレンジ）と読み順を重ねて確かめられます。この重ねて見る画面が出るのは「このパソコンに保存」で変換した行です。Obsidian書庫に入れた行では、できたPDFがそのまま開きます。"_qs);
        add("12.4", 11, 3, u"キーの近道 — Ctrl+O: ファイルを選択 ／ Return: 変換 ／ Ctrl+.: キャンセル ／ Ctrl+,: 設定 ／ Ctrl+?: このヘルプ"_qs);
        add("12.5", 11, 4, u"文字を入れる欄（辞書・名前）では、Ctrl+V: 貼り付け ／ Ctrl+C: コピー ／ Ctrl+X: カット ／ Ctrl+A: すべて選択 ／ Ctrl+Z: 取り消す が使えます。"_qs);
        add("13 heading", 12, -1, u"ご注意"_qs);
        add("13.1", 12, 0, u"もともと文字が入っているPDF（メールで届く請求書など）は、変換せずにそのままにします。読み取り直すと、元の文字より読み間違いが増えるためです。どうしても変換したいときは、その行の「それでも変換する」を押してください。"_qs);
        add("13.2", 12, 1, u"OCR（文字の読み取り）なので、読み取り間違いが残ることがあります。大事な文書は、できたPDFの本文をご自身で確かめてください。"_qs);
        add("13.3", 12, 2, u"変換の間は、パソコンが自動でスリープしないようにしています。画面が暗くなっても変換は続いていますので、そのままお待ちください（ノートを閉じた場合と、ご自分でスリープさせた場合は止まります）。"_qs);
        add("14 heading", 13, -1, u"うまくいかないときは"_qs);
        add("14.1", 13, 0, u"メニューバーの「ヘルプ」→「ご意見・不具合を送る…」で、送り方を選べます。「メールアプリで送る」は、Thunderbird などに送る前のメールを作ります。「ブラウザのメール（Gmail など）で送る」は、宛先・件名・本文を1つずつコピーして貼り付けられます。"_qs);
        // This row is the second of the last section, and addressIsFilledIn() finds it by that
        // position. Moving it, or adding a section after it, breaks that lookup too.
        add("14.2", 13, 1, u"オリスカとOSのバージョンは本文に先に入れてあるので、お困りのことだけ入れて送ってください（送るかどうかは、読んでから決められます）。宛先は support@example.jp です。"_qs);
        add("14.3", 13, 2, u"変換した書類の中身・ファイル名・保存先は、この機能では一切送られません。"_qs);
    return list;
}

// Turns a table entry into the text the document really has at that place. "1.2 title", for
// instance, has section 0 and row 1 with the title flag set, and so reads
// sections(address).at(0).rows.at(1).title.
QString actualText(const Expected& e)
{
    // Has to come first, because -1 is a marker and not a valid index.
    if (e.section < 0)
        return HelpTexts::intro();
    const auto document = HelpTexts::sections(address);
    // A missing section or row gives a placeholder instead of an index out of range, so the rows
    // concerned fail with a readable difference and the rest of the table is still compared.
    if (e.section >= document.size())
        return QStringLiteral("<no section>");
    const HelpTexts::Section& s = document.at(e.section);
    // Row -1 stands for the heading and must be handled before the row is used as an index.
    if (e.row < 0)
        return s.heading;
    if (e.row >= s.rows.size())
        return QStringLiteral("<no row>");
    return e.title ? s.rows.at(e.row).title : s.rows.at(e.row).text;
}

} // namespace

class HelpTextsTest : public QObject {
    Q_OBJECT
private slots:
    // Looks up both texts while the rows are being built, so texts() has nothing left to do but
    // compare. One data row per text lets the others run on after a failure.
    void texts_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        for (const Expected& e : expectedTexts())
            QTest::newRow(e.name) << actualText(e) << e.text;
    }
    void texts()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // Checks structure apart from wording: the number of sections and rows, the step numbers, and
    // whether the literal table covers the document completely.
    void shape()
    {
        const auto document = HelpTexts::sections(address);
        QList<int> counts;
        for (const auto& s : document)
            counts << s.rows.size();
        // Comparing whole lists also fixes the number of sections at 14. The counts add up to 88
        // rows.
        QCOMPARE(counts, (QList<int>{4, 4, 7, 3, 16, 6, 9, 6, 7, 4, 11, 5, 3, 3}));
        // Numbered steps 1 to 4 in the first section only.
        for (int i = 0; i < document.size(); ++i)
            for (int j = 0; j < document.at(i).rows.size(); ++j) {
                const auto& row = document.at(i).rows.at(j);
                // In the first section the number is the row index plus one, so row 0 is step 1.
                // Elsewhere it must be 0, which other code can read as "not a step".
                QCOMPARE(row.number, i == 0 ? j + 1 : 0);
                // Titles go with numbers: a row of the first section must have one and a row of
                // another section must not. windowShowsTheDocument() relies on this when it
                // expects titles for numbered rows alone.
                QCOMPARE(row.title.isEmpty(), i != 0);
            }
        // Every text of the table is checked above.
        int texts = 1;
        for (const auto& s : document)
            texts += 1 + s.rows.size() + (s.rows.isEmpty() || s.rows.first().number == 0 ? 0 : s.rows.size());
        // Each section adds its heading and its rows, and adds the rows a second time for their
        // titles if its first row is numbered. That gives 1 + 14 + 88 + 4 = 107.
        QCOMPARE(expectedTexts().size(), texts);
    }

    // Gathers the intro, credit, headings, titles and texts, then looks in each for the mac side
    // of the word pairs. The match is by substring, so such a word inside a longer one fails as
    // well.
    void noMacWordsLeft()
    {
        QStringList all{HelpTexts::intro(), HelpTexts::creditLine()};
        for (const auto& s : HelpTexts::sections(address)) {
            all << s.heading;
            for (const auto& r : s.rows)
                all << r.title << r.text;
        }
        // as_const keeps the range-for from detaching, and so copying, the list.
        for (const QString& text : std::as_const(all))
            for (const LinuxWords::Pair& pair : LinuxWords::table)
                QVERIFY2(!text.contains(pair.mac), qPrintable(text));
    }

    void addressIsFilledIn()
    {
        // The empty address is a case of its own: the sentence keeps its form, with the two spaces
        // next to each other where the address would be.
        for (const QString& a : {u"help@orisca.example"_qs, QString()}) {
            // Held by value, so it does not depend on how long the list returned by sections()
            // lives.
            const auto last = HelpTexts::sections(a).last();
            QCOMPARE(last.rows.at(1).text,
                     u"オリスカとOSのバージョンは本文に先に入れてあるので、お困りのことだけ入れて送ってください"
                     "（送るかどうかは、読んでから決められます）。宛先は "_qs
                         + a + u" です。"_qs);
        }
        // The window names the address the feedback mail goes to.
        const auto shown = HelpTexts::sections(FeedbackReport::supportAddress()).last().rows.at(1).text;
        // An empty environment is enough here, because the recipient does not come from it. This
        // ties the address in the help to the one the feedback mail uses.
        QVERIFY(shown.contains(u"宛先は "_qs + FeedbackReport::fieldValue(FeedbackReport::Field::recipient, {}) + u" です。"_qs));
    }

    // Compares what the window really displays with the document, then checks the footer and the
    // three ways of closing. The view is built directly, with a callback that merely counts, so
    // nothing reacts to a request to close.
    void windowShowsTheDocument()
    {
        int closes = 0;
        UsageView view([&closes] { ++closes; });
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCOMPARE(view.size(), QSize(680, 680));
        QCOMPARE(view.windowTitle(), u"オリスカの使い方"_qs);

        // All texts, in order, in labels that wrap (none is cut short).
        QStringList shown;
        // findChildren walks the tree in child order, so the comparison below checks the order of
        // the texts as well as their wording. A label created out of sequence would fail it.
        for (QLabel* l : view.documentArea()->widget()->findChildren<QLabel*>()) {
            // The bullets in front of unnumbered rows are labels too, but they are not part of the
            // document's text.
            if (l->text() == u"・")
                continue;
            shown << l->text();
            QVERIFY2(l->wordWrap(), qPrintable(l->text()));
        }
        // Uses the real support address and not the example one, since the view fills in its own.
        QStringList wanted{HelpTexts::intro()};
        for (const auto& s : HelpTexts::sections(FeedbackReport::supportAddress())) {
            wanted << s.heading;
            for (const auto& r : s.rows) {
                if (r.number > 0)
                    wanted << r.title;
                wanted << r.text;
            }
        }
        QCOMPARE(shown, wanted);
        QStringList numbers;
        // The numbers are read from their accessible names; they have no entry in the expected
        // label texts above, so they must not turn up there as label text.
        for (QWidget* w : view.findChildren<QWidget*>(u"stepNumber"_qs))
            numbers << w->accessibleName();
        QCOMPARE(numbers, (QStringList{"1", "2", "3", "4"}));
        // The document scrolls; the footer is one line.
        QVERIFY(view.documentArea()->verticalScrollBar()->maximum() > 0);
        auto* credit = view.findChild<QLabel*>(u"credit"_qs);
        QCOMPARE(credit->text(), UsageView::footerText());
        QVERIFY(!credit->text().contains(u'\n'));
        // The credit text may hold line breaks; the footer replaces each with a space to stay on
        // one line.
        QCOMPARE(UsageView::footerText(), HelpTexts::creditLine().replace(u'\n', u' '));

        if (const QString dir = qEnvironmentVariable("ORISCA_SCREENSHOT_DIR"); !dir.isEmpty())
        {
            view.grab().save(dir + u"/help_window.png"_qs);
            QScrollBar* bar = view.documentArea()->verticalScrollBar();
            // Goes to the end for a second picture and afterwards back to the top, so the later
            // checks start from the same position with or without screenshots.
            bar->setValue(bar->maximum());
            view.grab().save(dir + u"/help_window_end.png"_qs);
            bar->setValue(0);
        }

        // "閉じる", Escape and the window's own close ask the presenter.
        view.findChild<QPushButton*>(u"close"_qs)->click();
        QTest::keyClick(&view, Qt::Key_Escape);
        view.close();
        QCOMPARE(closes, 3);
        QVERIFY(view.isVisible());
    }

    // The document has the keyboard when the window opens: PageDown, the
    // arrows, End and Home scroll it.
    void documentScrollsWithTheKeyboard()
    {
        UsageView view([] {});
        view.show();
        // Waits for the window to be active and not just exposed, because keyboard focus needs an
        // active window.
        QVERIFY(QTest::qWaitForWindowActive(&view));
        QScrollArea* document = view.documentArea();
        QTRY_VERIFY(document->hasFocus());
        QScrollBar* bar = document->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        // Sends the key to whatever holds the focus and not to the scroll area by name, so the
        // test follows the path of a real key press.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
        const int page = bar->value();
        QVERIFY(page > 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        // One arrow step has to move on from the page position. The checks that follow go to the
        // end, back by a page and to the top, each starting from where the last key left the bar.
        QVERIFY(bar->value() > page);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QCOMPARE(bar->value(), bar->maximum());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageUp);
        QVERIFY(bar->value() < bar->maximum());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QCOMPARE(bar->value(), 0);
    }

    // Runs the whole cycle of the flag: true creates a UsageView as a child of main, Escape sets
    // the flag back to false, and the view is then deleted. Setting it to true once more has to
    // create a new view.
    void followsTheFlag()
    {
        QWidget main;
        main.show();
        Observed<bool> showUsage(false);
        UsageView::follow(showUsage, &main);
        // Following a flag that is false must not open anything yet.
        QVERIFY(!main.findChild<UsageView*>());
        showUsage = true;
        // Held in a QPointer because the view is deleted some time after Escape, which the wait
        // further down observes.
        QPointer<UsageView> view = main.findChild<UsageView*>();
        QVERIFY(view && view->isVisible());
        showUsage = true; // again: still one window
        QCOMPARE(main.findChildren<UsageView*>().size(), 1);
        QTest::keyClick(view, Qt::Key_Escape);
        // The flag is false as soon as the key is handled, while the deletion is waited for.
        // Without the reset, the next assignment of true would not be a change.
        QCOMPARE(showUsage.get(), false);
        QTRY_VERIFY(view.isNull());
        showUsage = true; // opens again from the top
        QVERIFY(main.findChild<UsageView*>());
        // The new view starts at position 0, so no scroll position is carried over from the one
        // before.
        QCOMPARE(main.findChild<UsageView*>()->documentArea()->verticalScrollBar()->value(), 0);
    }
};

// As the class with Q_OBJECT is defined in this .cpp file, its moc output is included below it.
ORISCA_TEST_MAIN(HelpTextsTest)
#include "tst_help_texts.moc"
