#include "session.h"

#include "registrykeys.h"

#include <QSettings>

#include <memory>

QString Session::productSetting(const QString &name) const
{
    const std::unique_ptr<QSettings> settings(RegistryKeys::open(RegistryKeys::productPath(product.recordKey()), nullptr));
    return settings->value(name).toString();
}

Session Session::load(const QString &programDir)
{
    Session session;
    session.product = Product::load(programDir);
    session.chinese = session.product.chinese();
    return session;
}
