#include "axf/tests/axf_test_support.h"

#include "axf/logger.h"

namespace axf::test {

// The logger is made first, so that its switching the core off comes before the capture's
// switching it on.
LogCapture::LogCapture() : KORVELT::utils::test::LogCapture(((void)getLogger(), L"AxF")) {}

}  // namespace axf::test
