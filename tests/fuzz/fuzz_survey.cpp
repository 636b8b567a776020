// The survey's reason list on any bytes: at most four reasons.
#include "survey.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<Survey::Reason> reasons = Survey::reasonsFromReply(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    if (reasons.size() > 4)
        __builtin_trap();
    return 0;
}
