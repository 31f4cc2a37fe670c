#pragma once
// The engine ends when the program that started it is gone. An orphaned
// engine would go on writing into a work folder that the application, when
// it starts again, removes as a leftover. A thread looks at the parent
// process every `intervalMs`; once the engine has been handed to another
// parent (the original one died), the engine exits at once with status 1.
// The application also asks the kernel to signal the engine when it dies;
// this watch covers the moment before that request and parents that make
// no such request.

namespace ParentWatch {

void start(int intervalMs = 300);

} // namespace ParentWatch
