/*
 * Checks a manifest's entries in one pass, then checks the collected targets against each other.
 * Each entry must stay inside its folders, entries with one target key must share hashCode and
 * sha256, and no target may sit where another needs a folder. The first failure empties the work
 * list and returns only its reason.
 */
#include "entryjudge.h"

#include "manifest.h"

#include <QHash>

EntryJudge::Verdict EntryJudge::judge(const QList<UpdateFile> &entries, const QString &currentDir, const QString &newDir)
{
    Verdict verdict;
    const auto refuse = [&verdict](const QString &why) {
        verdict.work.clear();
        verdict.refusal = why;
        return verdict;
    };
    // Maps each target key to its entry's index in verdict.work, so a repeat can be compared with
    // the first entry.
    QHash<QString, int> keys;
    for (const UpdateFile &file : entries) {
        if (!Manifest::staysInside(currentDir, newDir, file))
            return refuse(QStringLiteral("refused entry (outside its folder): %1 %2").arg(file.path, file.name));
        const QString key = Manifest::targetKey(newDir, file);
        const auto same = keys.constFind(key);
        if (same != keys.cend()) {
            const UpdateFile &first = verdict.work.at(same.value());
            if (first.hashCode != file.hashCode || first.sha256 != file.sha256)
                return refuse(QStringLiteral("refused entry (another content for %1%2)").arg(first.path, first.name));
            continue;
        }
        keys.insert(key, verdict.work.size());
        verdict.work.append(file);
    }
    for (auto key = keys.cbegin(); key != keys.cend(); ++key) {
        // For a key "a/b/c", the prefixes "a" and "a/b" are looked up. The search starts at 1, so
        // a leading slash never yields an empty prefix.
        for (int slash = key.key().indexOf(QLatin1Char('/'), 1); slash > 0; slash = key.key().indexOf(QLatin1Char('/'), slash + 1)) {
            if (keys.contains(key.key().left(slash)))
                return refuse(QStringLiteral("refused entry (a file where %1 needs a folder)").arg(key.key()));
        }
    }
    return verdict;
}
