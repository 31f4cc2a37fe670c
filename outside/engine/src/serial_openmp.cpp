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

#include <cstdint>

namespace {

// The sections of the innermost region running on this thread: the next
// one to hand out and their number.
struct Sections {
    unsigned next = 0;
    unsigned count = 0;
};

thread_local Sections sections;

} // namespace

extern "C" {

void GOMP_parallel(void (*fn)(void*), void* data, unsigned /*numThreads*/, unsigned /*flags*/)
{
    fn(data);
}

void GOMP_parallel_sections(void (*fn)(void*), void* data, unsigned /*numThreads*/, unsigned count,
                            unsigned /*flags*/)
{
    const Sections outer = sections;
    sections = Sections{ 1, count };
    fn(data);
    sections = outer;
}

// The number of the next section to run (counted from 1), or 0 when all
// have run.
unsigned GOMP_sections_next()
{
    if (sections.next == 0 || sections.next > sections.count)
        return 0;
    return sections.next++;
}

void GOMP_sections_end_nowait() {}

} // extern "C"
