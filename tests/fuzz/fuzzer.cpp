// One libFuzzer harness; VORLANE_FUZZ_TARGET names the function of
// fuzztargets.h that it drives.
#include "fuzztargets.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Qt's image plug-ins (thumbnail records hold JPEG bytes) want an application.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzzTargets::VORLANE_FUZZ_TARGET(data, size);
}
