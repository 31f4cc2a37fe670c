#pragma once
// What a conversion (single or batch) takes besides its inputs and options:
// the dictionary the engine reads, and the caller's own step after each
// document was placed.

#include "engine_bridge/ocr_result.h"
#include "engine_bridge/output_placement.h"

#include <QString>

#include <functional>
#include <optional>

namespace EngineRunner {

class 作業場所の係;

// What the engine made for one document, as it stands right after placing.
struct MadeByEngine {
    PlacedOutputs placed;               // where the outputs went
    OCRResultRef ocr;                   // the OCR record read; null when unreadable or not made
    std::optional<QString> ocrFolder;   // the engine's OCR record folder inside the run folder
    std::optional<QString> dictionary;  // the dictionary copy the engine read
};

// Runs on the file work pool after a document was placed, while the run
// folder still exists. Must not raise.
using AfterPlacingFunction = std::function<void(作業場所の係& keeper, const MadeByEngine& made)>;

struct ConversionExtras {
    std::optional<QString> dictionary; // follows "--dict" (as a copy in the run folder); none: no dictionary
    AfterPlacingFunction afterPlacing; // empty: nothing after placing
};

} // namespace EngineRunner
