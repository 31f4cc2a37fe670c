#include "review/views/register_dictionary_window.h"

#include "review/dictionary_store.h"
#include "review/text_characters.h"
#include "widgets/theme.h"
#include "widgets/view_parts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

QString RegisterTexts::replaces(const QString& wrong, const QString& currentRight)
{
    return QStringLiteral("いまの辞書では、") + wrong + QStringLiteral(" を ") + currentRight
        + QStringLiteral(" に直しています。登録すると、こちらに置き換わります。");
}

namespace {

QLabel* note(const QString& text, std::function<QColor()> colour, QWidget* parent, int indent = 0)
{
    QLabel* label = themedLabel(text, Theme::caption(), std::move(colour), parent);
    label->setWordWrap(true);
    label->setIndent(indent);
    label->setContentsMargins(indent, 0, 0, 0);
    return label;
}

} // namespace

RegisterDictionaryWindow::RegisterDictionaryWindow(QList<辞書の組> pairs, DictionaryStore& store,
                                                   std::function<void()> onClose, QWidget* parent)
    : QDialog(parent), pairs_(std::move(pairs)), store_(store), onClose_(std::move(onClose))
{
    setObjectName(QStringLiteral("registerDictionaryWindow"));
    setWindowTitle(RegisterTexts::title);
    setFont(Theme::body());
    setFixedWidth(520);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 20, 20, 20);
    root->setSpacing(12);
    root->addWidget(themedLabel(RegisterTexts::title, Theme::heading(), {}, this));
    root->addWidget(note(RegisterTexts::lead, [] { return Theme::secondaryText(); }, this));
    offNote_ = note(RegisterTexts::dictionaryOff, [] { return Theme::caution(); }, this);
    root->addWidget(offNote_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* list = new QWidget(scroll);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(10);
    for (qsizetype i = 0; i < pairs_.size(); ++i) {
        const 辞書の組& pair = pairs_[i];
        auto* block = new QVBoxLayout;
        block->setSpacing(2);
        auto* box = new QCheckBox(pair.誤 + QChar(0x3000) + QStringLiteral("→") + QChar(0x3000) + pair.正, list);
        box->setFont(Theme::body());
        connect(box, &QCheckBox::toggled, this, [this, key = keyOf(pair)](bool on) {
            if (on)
                選んだ.insert(key);
            else
                選んだ.remove(key);
            refresh();
        });
        block->addWidget(box);
        boxes_ << box;
        QLabel* replacing = note(QString(), [] { return Theme::caution(); }, list, 24);
        block->addWidget(replacing);
        replaceNotes_ << replacing;
        QLabel* single = note(RegisterTexts::oneCharacter, [] { return Theme::caution(); }, list, 24);
        single->setVisible(TextCharacters::characters(pair.誤).size() == 1);
        block->addWidget(single);
        oneCharacterNotes_ << single;
        column->addLayout(block);
    }
    column->addStretch(1);
    scroll->setWidget(list);
    scroll->setMinimumHeight(120);
    scroll->setMaximumHeight(320);
    root->addWidget(scroll, 1);

    done_ = note(QString(), [] { return Theme::success(); }, this);
    failure_ = note(QString(), [] { return Theme::caution(); }, this);
    root->addWidget(done_);
    root->addWidget(failure_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    close_ = new QPushButton(RegisterTexts::cancel, this);
    close_->setAutoDefault(false);
    connect(close_, &QPushButton::clicked, this, &RegisterDictionaryWindow::reject);
    register_ = new QPushButton(RegisterTexts::add, this);
    register_->setDefault(true);
    connect(register_, &QPushButton::clicked, this, &RegisterDictionaryWindow::registerTicked);
    buttons->addWidget(close_);
    buttons->addWidget(register_);
    root->addLayout(buttons);
    refresh();
}

void RegisterDictionaryWindow::registerTicked()
{
    if (選んだ.isEmpty() || 済んだ)
        return;
    store_.load();
    if (store_.statusMessage.get()) {
        登録できない = *store_.statusMessage.get() + RegisterTexts::notRegistered;
        refresh();
        return;
    }
    int taken = 0;
    for (const 辞書の組& pair : std::as_const(pairs_)) {
        if (!選んだ.contains(keyOf(pair)))
            continue;
        store_.add(pair.誤, pair.正);
        ++taken;
    }
    store_.save();
    if (store_.statusMessage.get())
        登録できない = *store_.statusMessage.get();
    else
        済んだ = QString::number(taken) + RegisterTexts::registeredSuffix;
    refresh();
}

QStringList RegisterDictionaryWindow::notesOf(int index) const
{
    QStringList notes;
    if (!replaceNotes_[index]->isHidden())
        notes << replaceNotes_[index]->text();
    if (!oneCharacterNotes_[index]->isHidden())
        notes << oneCharacterNotes_[index]->text();
    return notes;
}

void RegisterDictionaryWindow::reject()
{
    QDialog::reject();
    if (onClose_)
        onClose_();
}

void RegisterDictionaryWindow::refresh()
{
    offNote_->setVisible(!DictionaryStore::isEnabled());
    const QList<DictEntry>& entries = store_.entries.get();
    for (qsizetype i = 0; i < pairs_.size(); ++i) {
        const 辞書の組& pair = pairs_[i];
        std::optional<QString> current;
        for (const DictEntry& e : entries)
            if (e.wrong == pair.誤) {
                current = e.right;
                break;
            }
        const bool replacing = current && *current != pair.正;
        replaceNotes_[i]->setText(replacing ? RegisterTexts::replaces(pair.誤, *current) : QString());
        replaceNotes_[i]->setVisible(replacing);
    }
    done_->setText(済んだ.value_or(QString()));
    done_->setVisible(済んだ.has_value());
    failure_->setText(登録できない.value_or(QString()));
    failure_->setVisible(登録できない.has_value());
    close_->setText(済んだ ? RegisterTexts::close : RegisterTexts::cancel);
    register_->setEnabled(!選んだ.isEmpty() && !済んだ);
    adjustSize();
}
