/*
 * Wraps a QSettings key so that several changes can be written together and rolled back. Before
 * the first change below a top-level name, setValue and remove snapshot everything under it.
 * commit reports the lasting step, syncs and turns the status into a reason. undo clears the
 * touched groups, writes the snapshot back and syncs. commitAll commits edits in order and, at the
 * first failure, undoes them all.
 */
#include "registryedit.h"

#include "lastingstep.h"
#include "logging.h"

#include <QSettings>

RegistryEdit::RegistryEdit(QSettings *key)
    : m_key(key)
{
}

void RegistryEdit::remember(const QString &name)
{
    // For "a/b/c" the top is "a". Its whole group is snapshot once, so undo can restore it.
    const QString top = name.section(QLatin1Char('/'), 0, 0);
    if (top.isEmpty() || m_touched.contains(top))
        return;
    m_touched.append(top);
    // A value stored under the top name itself is kept separately, because allKeys inside the
    // group does not list it.
    if (m_key->contains(top))
        m_before.append({top, m_key->value(top)});
    // Inside the group, keys are relative, hence the "top/" prefix when they are stored.
    m_key->beginGroup(top);
    const QStringList below = m_key->allKeys();
    QList<QPair<QString, QVariant>> values;
    for (const QString &key : below)
        values.append({top + QLatin1Char('/') + key, m_key->value(key)});
    m_key->endGroup();
    m_before += values;
}

void RegistryEdit::setValue(const QString &name, const QVariant &value)
{
    remember(name);
    m_key->setValue(name, value);
}

bool RegistryEdit::remove(const QString &name)
{
    if (name.isEmpty()) {
        qCDebug(lcRegistry) << "refused: removing an empty name would empty the key" << m_key->group();
        return false;
    }
    remember(name);
    // Settings handles report through status(), which commit() reads.
    m_key->remove(name);
    return true;
}

bool RegistryEdit::commit(QString *error)
{
    // Reported before sync, because sync is what makes the change lasting.
    LastingStep::report(QStringLiteral("registry"), m_key->fileName());
    m_key->sync();
    if (m_key->status() == QSettings::NoError)
        return true;
    const QString reason = m_key->status() == QSettings::AccessError ? QStringLiteral("access denied")
                                                                        : QStringLiteral("format error");
    qCDebug(lcRegistry) << "not written:" << m_key->fileName() << m_key->group() << reason;
    if (error)
        *error = reason;
    return false;
}

bool RegistryEdit::undo()
{
    // Removing each group first drops keys added since the snapshot. The snapshot then puts the
    // old values back.
    for (const QString &top : qAsConst(m_touched))
        m_key->remove(top);
    for (const auto &value : qAsConst(m_before))
        m_key->setValue(value.first, value.second);
    // Cleared so that a later change takes a fresh snapshot.
    m_touched.clear();
    m_before.clear();
    m_key->sync();
    return m_key->status() == QSettings::NoError;
}

int RegistryEdit::commitAll(std::initializer_list<RegistryEdit *> edits)
{
    int index = 0;
    for (RegistryEdit *edit : edits) {
        if (!edit->commit()) {
            // With three edits where the second fails, all three are undone, including the one
            // already committed, and 1 is returned. The result is -1 when every edit commits.
            for (RegistryEdit *each : edits)
                each->undo();
            return index;
        }
        ++index;
    }
    return -1;
}
