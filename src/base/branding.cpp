/*
 * Reads a build's branding from a GB2312 INI file, from INI bytes already in memory, or from a
 * JSON record, and derives the product key and the language from it. fromFile and fromIni both end
 * in fromValues. When the source is unreadable or has no info/ keys, fromValues sets error and
 * leaves every value empty; otherwise it copies six info/ keys. fromRecord instead bounds and
 * parses the JSON and reads the same six members. Both paths end in dropUnsafe, so exe, name,
 * nameEN and third are checked the same way whatever their source; mark and lang pass unchecked.
 */
#include "branding.h"

#include "documentbounds.h"
#include "filename.h"
#include "inifile.h"
#include "logging.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

Branding Branding::fromFile(const QString &iniFile)
{
    // The Chinese display names are stored in GB2312.
    bool readable = false;
    // readable is passed on as it is; fromValues turns false into FileUnreadable and empty values.
    const QVariantMap ini = IniFile::read(iniFile, "GB2312", &readable);
    return fromValues(ini, readable, iniFile);
}

Branding Branding::fromIni(const QByteArray &text, bool found, const QString &source)
{
    // When found is false nothing is parsed, and the empty map with found false gives
    // FileUnreadable, as an unreadable file does.
    return fromValues(found ? IniFile::parse(text, "GB2312", source) : QVariantMap(), found, source);
}

Branding Branding::fromValues(const QVariantMap &ini, bool readable, const QString &source)
{
    Branding branding;
    // Returning here, before any value is set, keeps every value empty whenever error is not None.
    if (!readable) {
        branding.error = Error::FileUnreadable;
        qCDebug(lcBranding) << source << errorText(branding.error);
        return branding;
    }
    const auto inInfo = [](const QString &key) { return key.startsWith(QLatin1String("info/")); };
    // A file that parsed but has keys only in other sections, or none at all, gives NoInfoSection.
    if (std::none_of(ini.keyBegin(), ini.keyEnd(), inInfo)) {
        branding.error = Error::NoInfoSection;
        qCDebug(lcBranding) << source << errorText(branding.error);
        return branding;
    }
    branding.exe = ini.value(QStringLiteral("info/exe")).toString();
    branding.name = ini.value(QStringLiteral("info/name")).toString();
    branding.nameEN = ini.value(QStringLiteral("info/nameEN")).toString();
    branding.third = ini.value(QStringLiteral("info/third")).toString();
    branding.mark = ini.value(QStringLiteral("info/mark")).toString();
    branding.lang = ini.value(QStringLiteral("info/lang")).toString();
    // Only exe, name, nameEN and third are checked; mark and lang are kept as read.
    branding.dropUnsafe(source);
    return branding;
}

Branding Branding::fromRecord(const QString &json)
{
    Branding branding;
    if (json.isEmpty()) {
        branding.error = Error::NoRecord;
        qCDebug(lcBranding) << errorText(branding.error);
        return branding;
    }
    // Six short strings: anything far larger or nested is no record of ours.
    if (!DocumentBounds::jsonWithin(json.toUtf8(), 64 * 1024) || !QJsonDocument::fromJson(json.toUtf8()).isObject()) {
        // An array, a bare value or malformed text all end here.
        branding.error = Error::RecordNotObject;
        qCDebug(lcBranding) << errorText(branding.error);
        return branding;
    }
    const QJsonObject info = QJsonDocument::fromJson(json.toUtf8()).object();
    // toString() gives empty text for a member that is missing or of another type.
    branding.third = info.value(QStringLiteral("third")).toString();
    branding.name = info.value(QStringLiteral("name")).toString();
    branding.nameEN = info.value(QStringLiteral("nameEN")).toString();
    branding.exe = info.value(QStringLiteral("exe")).toString();
    branding.mark = info.value(QStringLiteral("mark")).toString();
    branding.lang = info.value(QStringLiteral("lang")).toString();
    branding.dropUnsafe(QStringLiteral("the \"info\" record"));
    return branding;
}

bool Branding::safeName(const QString &value)
{
    // Empty passes, so an absent value stays absent without a warning.
    if (value.isEmpty())
        return true;
    // ".." is refused anywhere in the value (for example "a..b"), and so is a value made only of
    // spaces.
    if (value.size() > 128 || value.contains(QLatin1Char('/')) || value.contains(QLatin1Char('\\'))
        || value.contains(QLatin1String("..")) || value.trimmed().isEmpty())
        return false;
    // No drive colon, control character or device name: FileName's rule for one part.
    return FileName::portable(value);
}

bool Branding::safeExe(const QString &value)
{
    // The length test needs something before the suffix: ".exe" (4 characters) is refused, and
    // "a.EXE" (5) passes because the suffix is matched without regard to case.
    return value.isEmpty()
        || (safeName(value) && value.size() > 4 && value.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive));
}

bool Branding::safeThird(const QString &value)
{
    // The range {0,64} admits empty text and refuses a 65th character. The expression is built
    // once and shared by every call.
    static const QRegularExpression code(QStringLiteral("^[A-Za-z0-9_-]{0,64}$"));
    return code.match(value).hasMatch();
}

void Branding::dropUnsafe(const QString &source)
{
    const auto check = [&](QString &value, bool safe, const char *key) {
        if (safe)
            return;
        // The log names the key, not the refused value.
        qCWarning(lcBranding).noquote() << source << "value ignored, not a bare name:" << key;
        value.clear();
    };
    check(exe, safeExe(exe), "exe");
    check(name, safeName(name), "name");
    check(nameEN, safeName(nameEN), "nameEN");
    check(third, safeThird(third), "third");
}

QJsonObject Branding::record() const
{
    QJsonObject info;
    info.insert(QStringLiteral("third"), third);
    info.insert(QStringLiteral("name"), name);
    info.insert(QStringLiteral("nameEN"), nameEN);
    info.insert(QStringLiteral("exe"), exe);
    info.insert(QStringLiteral("mark"), mark);
    info.insert(QStringLiteral("lang"), lang);
    return info;
}

QString Branding::productKey() const
{
    // The comparison is exact and case-sensitive, so any other spelling gets the second key.
    return third == QLatin1String("KDRender") ? QStringLiteral("TesmarKD") : QStringLiteral("TesmarQLV");
}

bool Branding::chinese() const
{
    // An empty or missing lang, and any other spelling such as "en_US", therefore counts as
    // Chinese.
    return lang != QLatin1String("en_us");
}

QString Branding::errorText(Error error)
{
    switch (error) {
    case Error::None: return QString();
    case Error::FileUnreadable: return QStringLiteral("the branding file cannot be read");
    case Error::NoInfoSection: return QStringLiteral("the branding file has no [info] section");
    case Error::NoRecord: return QStringLiteral("no branding record is stored");
    case Error::RecordNotObject: return QStringLiteral("the stored branding record is not a JSON object");
    }
    // Reached only for a value outside the enumerators.
    return QString();
}
