#include "product.h"

#include "logging.h"
#include "programfolder.h"
#include "registrykeys.h"

#include <QFileInfo>
#include <QSettings>

#include <memory>

bool Product::isKnown() const
{
    return fromIni || !installDir.isEmpty();
}

bool Product::chinese() const
{
    return branding.lang != QStringLiteral("en_us");
}

QString Product::key() const
{
    return branding.productKey();
}

QString Product::recordKey() const
{
    if (fromIni)
        return key();
    // Unlike key(), this rule falls back to the partner key.
    return programDir.contains(QStringLiteral("TesmarQLV")) ? QStringLiteral("TesmarQLV") : QStringLiteral("TesmarKD");
}

Product Product::load(const QString &programDir)
{
    Product product;
    product.programDir = programDir;
    const QString ini = programDir + QStringLiteral("/TS.ini");
    if (QFileInfo::exists(ini) && ProgramFolder::mayRead(ini)) {
        product.fromIni = true;
        product.branding = Branding::fromFile(ini);
        return product;
    }
    // Without "TS.ini" the program lies inside an installation; its path tells the product.
    const QString key = product.recordKey();
    const std::unique_ptr<QSettings> uninstall(RegistryKeys::open(RegistryKeys::uninstallPath(), nullptr));
    product.installDir = uninstall->value(key + QStringLiteral("/installDir")).toString();
    if (product.installDir.isEmpty()) {
        qCDebug(lcBranding) << "no installation of" << key;
        return product;
    }
    const std::unique_ptr<QSettings> settings(RegistryKeys::open(RegistryKeys::productPath(key), nullptr));
    product.branding = Branding::fromRecord(settings->value(QStringLiteral("info")).toString());
    return product;
}
