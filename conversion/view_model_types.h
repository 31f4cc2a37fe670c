#pragma once
// Types the conversion view model holds for its neighbours: the redaction
// review, the folder watchers and the corrections objects. Only what the
// model itself needs is here; each neighbour adds its behaviour (and may move
// the type into its own header).

#include "calendar/drafts.h" // 予定の確認, the calendar confirmation the model queues
#include "watch/watch_types.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

// The review of one redaction (an observable object of the redaction
// subsystem); the model only holds it.
class RedactionSession;

// A folder watcher (watch subsystem); the model only holds it.
class FolderWatcher;
using フォルダの見張り = FolderWatcher;

// The corrections object of one job (reading review); the model only holds
// them, keyed by job id.
class CorrectionsModel;
using 直す係 = CorrectionsModel;

// What a folder watcher last reported, in this order: watching a folder,
// waiting for a file, stopped for a reason.
namespace 見張りの様子の場合 {
struct 見張り中 {
    QString フォルダ;
    見張りの種類 種類 = 見張りの種類::変換;
    bool operator==(const 見張り中&) const = default;
};
struct 待っている {
    QString フォルダ;
    QString ファイル名;
    bool operator==(const 待っている&) const = default;
};
struct 止めている {
    QString 理由;
    bool operator==(const 止めている&) const = default;
};
} // namespace 見張りの様子の場合

using 見張りの様子 = std::variant<見張りの様子の場合::見張り中, 見張りの様子の場合::待っている,
                                  見張りの様子の場合::止めている>;
