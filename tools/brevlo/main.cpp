// Brevlo: a short Japanese summary and a few search tags for the recognised
// text of one paper, read from standard input, printed as one JSON line. The
// model is the local model service; which model is a build-time setting.

#include "build_config.h"
#include "ollama_model.h"
#include "summariser.h"
#include "tool_output.h"

#include <chrono>
#include <unistd.h>

namespace {

class SteadyClock : public Brevlo::Clock {
public:
    double now() override
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

QByteArray readAllInput()
{
    QByteArray all;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0)
            return all;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return all;
        }
        all.append(buffer, n);
    }
}

} // namespace

int main()
{
    Brevlo::OllamaModel model(QString::fromUtf8(BuildConfig::brevloModel), Brevlo::OllamaModel::portFromEnvironment());
    SteadyClock clock;
    const Brevlo::Streams streams {
        readAllInput,
        [](const QByteArray& bytes) { ToolOutput::writeAll(STDOUT_FILENO, bytes); },
        [](const QByteArray& bytes) { ToolOutput::writeAll(STDERR_FILENO, bytes); },
    };
    return Brevlo::summarise(model, clock, streams);
}
