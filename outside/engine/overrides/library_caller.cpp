#include "library_caller.h"

#include <link.h>

#include <cstdint>
#include <cstring>

// The symbol that names the served library. Tests that compile a
// replacement into themselves name one of their own.
#ifndef ORISCA_SERVED_LIBRARY_ANCHOR
#define ORISCA_SERVED_LIBRARY_ANCHOR "TessVersion"
#endif

namespace Overrides {

namespace {

struct Range {
    uintptr_t begin = 0;
    uintptr_t end = 0;
};

struct Search {
    const char* path;
    Range* range;
};

// The span of the loaded segments of the object whose path is the search's.
int findObject(dl_phdr_info* info, size_t, void* data)
{
    auto* search = static_cast<Search*>(data);
    if (!info->dlpi_name || std::strcmp(info->dlpi_name, search->path) != 0)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        const uintptr_t begin = info->dlpi_addr + segment.p_vaddr, end = begin + segment.p_memsz;
        if (search->range->begin == 0 || begin < search->range->begin)
            search->range->begin = begin;
        if (end > search->range->end)
            search->range->end = end;
    }
    return 1;
}

// The loaded span of the object that holds `anchor`.
Range rangeOf(const void* anchor)
{
    Range range;
    Dl_info info{};
    if (!anchor || !::dladdr(anchor, &info) || !info.dli_fname)
        return range;
    Search search{info.dli_fname, &range};
    if (!::dl_iterate_phdr(findObject, &search)) {
        // The main program has an empty name in the list of objects.
        search.path = "";
        ::dl_iterate_phdr(findObject, &search);
    }
    return range;
}

} // namespace

bool fromServedLibrary(const void* returnAddress)
{
    static const Range range = rangeOf(::dlsym(RTLD_DEFAULT, ORISCA_SERVED_LIBRARY_ANCHOR));
    const auto at = reinterpret_cast<uintptr_t>(returnAddress);
    return at >= range.begin && at < range.end;
}

bool fromThisProgram(const void* returnAddress)
{
    static const Range range = rangeOf(reinterpret_cast<const void*>(&fromThisProgram));
    const auto at = reinterpret_cast<uintptr_t>(returnAddress);
    return at >= range.begin && at < range.end;
}

} // namespace Overrides
