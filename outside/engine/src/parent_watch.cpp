#include "parent_watch.h"

#include "line_output.h"

#include <QString>

#include <chrono>
#include <thread>
#include <unistd.h>

namespace ParentWatch {

void start(int intervalMs)
{
    const pid_t parent = ::getppid();
    std::thread([parent, intervalMs] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
            if (::getppid() != parent) {
                EngineOutput::line(QStringLiteral("起動したプログラムが終了したので、処理をやめます。"));
                // No clean-up and no destructors: other threads are mid-page,
                // and the application removes the run folder.
                ::_exit(1);
            }
        }
    }).detach();
}

} // namespace ParentWatch
