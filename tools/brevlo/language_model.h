#pragma once
// The language model Brevlo asks for a summary: an interface, so that the
// summariser does not depend on where the model runs. The shipped backend is
// the desktop's local model service (ollama_model.h).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace Brevlo {

// Why the model cannot be used.
enum class Unavailability {
    deviceNotEligible,
    notEnabled,
    modelNotReady, // the service runs but does not have the model (yet)
    other,         // the service does not answer
};

// What one successful request yields: the model's raw summary lines and tags.
struct Answer {
    QStringList 要約;
    QStringList タグ;
};

// A failed request, by the kinds of failure the summariser tells apart.
enum class GenerationErrorCase {
    exceededContextWindowSize,
    assetsUnavailable,
    guardrailViolation,
    unsupportedGuide,
    unsupportedLanguageOrLocale,
    decodingFailure,
    rateLimited,
    concurrentRequests,
    refusal,
    other,
};

struct GenerationError : std::runtime_error {
    explicit GenerationError(GenerationErrorCase kind)
        : std::runtime_error("GenerationError"), kind(kind) {}
    GenerationErrorCase kind;
};

// The request was still running when the time given to it ran out.
struct TimeOut : std::runtime_error {
    TimeOut() : std::runtime_error("時間切れ") {}
};

class LanguageModel {
public:
    virtual ~LanguageModel() = default;
    // Nothing when the model can be used.
    virtual std::optional<Unavailability> unavailability() = 0;
    // One request in a new session: the instructions, the prompt, and the
    // JSON schema of the answer (also shown to the model with the prompt).
    // Greedy sampling. Gives up with TimeOut after `seconds`; throws
    // GenerationError (or another exception) when the request fails.
    virtual Answer respond(const QString& instructions, const QString& prompt, const QByteArray& schema,
                           double seconds) = 0;
    // The name of the model that answered (or would answer).
    virtual QString modelName() const = 0;
    // After unavailability() found the model unavailable: what was tried and
    // what failed, in words for the user (empty when the reason says it all).
    virtual QString unavailableDetail() const { return {}; }
};

} // namespace Brevlo
