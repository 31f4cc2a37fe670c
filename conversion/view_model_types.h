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
