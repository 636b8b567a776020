/*
 * Works out which product the running program serves from the first source that answers. It looks
 * first for a TS.ini carried by the single-file installer, then for a TS.ini beside the program,
 * and else reads the registry's uninstall entry and product record under recordKey(). fromIni or
 * installDir records which source held, and isKnown() is true when either did.
 */
#include "product.h"

#include "bundle.h"
#include "inifile.h"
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
    // A single-file installer reads the "TS.ini" it carries, and nothing beside it.
    if (const std::shared_ptr<const Bundle> bundle = ProgramFolder::bundle()) {
        bool found = false;
        const QByteArray text = bundle->read(QStringLiteral("TS.ini"), IniFile::maxSize, &found);
        product.fromIni = found;
        if (found)
            product.branding = Branding::fromIni(text, true, QStringLiteral("TS.ini (carried by the installer)"));
        return product;
    }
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
    // Without a recorded installDir the branding stays default and no product record is opened.
    if (product.installDir.isEmpty()) {
        qCDebug(lcBranding) << "no installation of" << key;
        return product;
    }
    const std::unique_ptr<QSettings> settings(RegistryKeys::open(RegistryKeys::productPath(key), nullptr));
    product.branding = Branding::fromRecord(settings->value(QStringLiteral("info")).toString());
    return product;
}
