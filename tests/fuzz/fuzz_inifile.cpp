// Our INI reader ("TS.ini", "service.ini", the registry files off Windows) on any bytes: every
// value is text, every key a path QSettings can look up, and what it read, written in
// QSettings' form, reads back exactly the same.
#include "initext.h"

#include <QTextCodec>

#include <cstdint>

namespace {
void check(const QVariantMap &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.value().userType() != QMetaType::QString)
            __builtin_trap();
        const QString &key = it.key();
        if (key.isEmpty() || key.startsWith(QLatin1Char('/')) || key.endsWith(QLatin1Char('/')) || key.contains(QLatin1String("//")))
            __builtin_trap();
    }
    QStringList skipped;
    const QByteArray written = IniText::write(values, &skipped);
    if (!skipped.isEmpty() || IniText::read(written) != values)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    static QTextCodec *const gb2312 = QTextCodec::codecForName("GB2312");
    check(IniText::read(bytes));
    check(IniText::read(bytes, gb2312));
    return 0;
}
