#pragma once
// The engine replaces a few functions of the libraries it links (see
// README.md). Every library in the process reaches such a replacement, so
// each one serves only the library it was made for and hands every other
// call to the library's own function.

#include <dlfcn.h>

namespace Overrides {

// Whether the code at `returnAddress` (the caller's, from
// __builtin_return_address(0)) belongs to the shared object that defines
// the served library's anchor symbol (libtesseract's TessVersion). The
// object is found once with dladdr(); the check is then a range test.
bool fromServedLibrary(const void* returnAddress);

// Whether `returnAddress` lies in the program itself (where a library's
// tail call from inside a replacement's callback returns to).
bool fromThisProgram(const void* returnAddress);

// The definition of `name` that the replacement hides: the library's own.
template <typename Function>
Function libraryDefinition(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

} // namespace Overrides
