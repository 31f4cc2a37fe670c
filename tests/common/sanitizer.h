#pragma once

namespace OriscaTest {

// True in a build with AddressSanitizer (-DORISCA_SANITIZE=ON), where the
// resident size of a process says nothing of its own budget: freed memory
// waits in quarantine and every allocation is padded.
constexpr bool underAddressSanitizer()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

} // namespace OriscaTest
