#pragma once
// The language model of a Linux desktop: the local Ollama service's HTTP API
// on the loopback interface. The model is named at build time.

#include "language_model.h"

namespace Brevlo {

class OllamaModel : public LanguageModel {
public:
    // `port` on 127.0.0.1.
    OllamaModel(QString model, quint16 port);

    // The service's port: 11434, or the port of OLLAMA_HOST when that names
    // this computer's loopback address (127.0.0.1 or localhost). A service
    // anywhere else is never used: the papers' text stays on this computer.
    static quint16 portFromEnvironment();

    std::optional<Unavailability> unavailability() override;
    Answer respond(const QString& instructions, const QString& prompt, const QByteArray& schema,
                   double seconds) override;
    QString modelName() const override { return answeredBy_; }
    QString unavailableDetail() const override { return unavailableDetail_; }

private:
    QString unavailableDetail_;
    QString model_;
    QString answeredBy_;
    quint16 port_;
};

} // namespace Brevlo
