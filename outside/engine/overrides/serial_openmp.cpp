// Tesseract opens an OpenMP parallel region for every step of its recurrent
// networks: a few hundred thousand regions for one page. The engine runs one
// recogniser per core, so each region has a team of one thread, yet libgomp
// still sets up a team for it and ends it with a futex system call. The
// engine defines the entry points Tesseract calls; the program's own
// definition of a function comes before a shared library's, so Tesseract's
// calls arrive here and run the region on the calling thread at once: what a
// team of one does, in the same order, without the team.
//
// Outside a team libgomp's omp_get_num_threads() and omp_get_thread_num()
// answer 1 and 0, so a loop shared out inside such a region runs whole.
//
// Only libtesseract's calls are served so: any other caller (libb2 hashing
// for Qt, for one) gets libgomp's own entry point and a real team.

#include "library_caller.h"

#include <cstdint>

namespace {

// The sections of the innermost region running on this thread: the next
// one to hand out and their number.
struct Sections {
    unsigned next = 0;
    unsigned count = 0;
};

thread_local Sections sections;

// Whether a sections call belongs to a region run here: the thread is in
// one, and the call comes from the served library or, when the library's
// callback ended with a tail call, returns into this program.
bool servesSections(const void* caller)
{
    return sections.next != 0 && (Overrides::fromServedLibrary(caller) || Overrides::fromThisProgram(caller));
}

} // namespace

extern "C" {

void GOMP_parallel(void (*fn)(void*), void* data, unsigned numThreads, unsigned flags)
{
    if (!Overrides::fromServedLibrary(__builtin_return_address(0))) {
        using Parallel = void (*)(void (*)(void*), void*, unsigned, unsigned);
        static const Parallel library = Overrides::libraryDefinition<Parallel>("GOMP_parallel");
        library(fn, data, numThreads, flags);
        return;
    }
    fn(data);
}

void GOMP_parallel_sections(void (*fn)(void*), void* data, unsigned numThreads, unsigned count, unsigned flags)
{
    if (!Overrides::fromServedLibrary(__builtin_return_address(0))) {
        using ParallelSections = void (*)(void (*)(void*), void*, unsigned, unsigned, unsigned);
        static const ParallelSections library = Overrides::libraryDefinition<ParallelSections>("GOMP_parallel_sections");
        library(fn, data, numThreads, count, flags);
        return;
    }
    const Sections outer = sections;
    sections = Sections{ 1, count };
    fn(data);
    sections = outer;
}

// The number of the next section to run (counted from 1), or 0 when all
// have run.
unsigned GOMP_sections_next()
{
    if (!servesSections(__builtin_return_address(0))) {
        using Next = unsigned (*)();
        static const Next library = Overrides::libraryDefinition<Next>("GOMP_sections_next");
        return library();
    }
    if (sections.next > sections.count)
        return 0;
    return sections.next++;
}

void GOMP_sections_end_nowait()
{
    if (!servesSections(__builtin_return_address(0))) {
        using End = void (*)();
        static const End library = Overrides::libraryDefinition<End>("GOMP_sections_end_nowait");
        library();
    }
}

} // extern "C"
