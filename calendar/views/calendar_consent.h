#pragma once
// The consent question of the calendar store: may this application add
// events (or reminders) to the user's calendar? Window-modal over `parent`;
// the answer is true for "許可する". Closing the question, or its parent
// going away, answers false.

#include "calendar/drafts.h"

#include <QFuture>
#include <QString>

class QWidget;

namespace CalendarConsentTexts {
QString title(入れる先 先);
QString question(入れる先 先);
inline const QString detail = QStringLiteral("オリスカは予定を足すだけで、いまある予定やリマインダーを読むことはありません。あとから設定（Ctrl+,）の「予定」で変えられます。");
inline const QString allow = QStringLiteral("許可する");
inline const QString refuse = QStringLiteral("許可しない");
} // namespace CalendarConsentTexts

QFuture<bool> askCalendarConsent(QWidget* parent, 入れる先 先);
