// orisca-engine __py__ <script> [<argument> …]
//
// Runs an archive script with the system's Python 3. The engine process is
// replaced by the interpreter, so the script is the very process the
// application started: its output goes to the same pipe untouched, its exit
// status is the run's status, and SIGTERM to the process group reaches it.
// The arguments after the script path are passed on exactly, never parsed.

#include "modes.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One whole line in one write (the pipe is shared with the script's output).
void say(const std::string& text)
{
    const std::string lineText = text + "\n";
    const char* p = lineText.data();
    size_t left = lineText.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        p += n;
        left -= size_t(n);
    }
}

bool isExecutableFile(const char* path)
{
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && ::access(path, X_OK) == 0;
}

// Fixed places only: the inherited PATH must not choose the interpreter.
const char* findPython()
{
    static const char* const candidates[] = {"/usr/bin/python3", "/usr/local/bin/python3"};
    for (const char* c : candidates)
        if (isExecutableFile(c))
            return c;
    return nullptr;
}

} // namespace

int runPyMode(int argc, char** argv)
{
    if (argc < 3 || argv[2][0] == '\0') {
        say("orisca-engine: __py__ の後にスクリプトのパスがありません。");
        return 2;
    }
    const char* python = findPython();
    if (!python) {
        say("orisca-engine: Python 3 が見つかりません（/usr/bin/python3, /usr/local/bin/python3）。");
        return 127;
    }

    // -E: ignore PYTHON* variables; -s: no user site packages; -X utf8: UTF-8
    // input and output whatever the locale says; -u: unbuffered, so every
    // line reaches the application as it is written.
    std::vector<char*> childArgs;
    childArgs.push_back(const_cast<char*>("python3"));
    for (const char* opt : {"-E", "-s", "-X", "utf8", "-u"})
        childArgs.push_back(const_cast<char*>(opt));
    for (int i = 2; i < argc; ++i)
        childArgs.push_back(argv[i]);
    childArgs.push_back(nullptr);

    ::execv(python, childArgs.data());
    say(std::string("orisca-engine: Python 3 を起動できませんでした: ") + std::strerror(errno));
    return 127;
}
