#pragma once

#include <QList>
#include <initializer_list>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

class QSettings;

// A set of changes to one registry key that is written through and checked as a whole, and can
// be taken back. Before a name is first written or removed, everything stored under its first
// level (the value, or the whole sub-key "TesmarQLV" for "TesmarQLV/DisplayName") is
// remembered; undo() puts exactly that back. Removals refuse an empty name: on a settings handle
// that would remove every value and sub-key of the key.
class RegistryEdit
{
public:
    explicit RegistryEdit(QSettings *key);

    void setValue(const QString &name, const QVariant &value);
    // Removes the value or sub-key name with everything below it. False, and nothing removed,
    // when name is empty.
    bool remove(const QString &name);

    // Writes the changes through and reads the handle's status. False, with the reason in
    // error, when the registry did not take them.
    bool commit(QString *error = nullptr);
    // Puts back what the changes replaced or removed and writes it through; best effort, since
    // it runs after something has already failed. False when the registry refused that too.
    bool undo();

    // Commits the edits in order. When one is refused, every one of them is taken back, and the
    // result is the refused one's place in the list; -1 when all were taken.
    static int commitAll(std::initializer_list<RegistryEdit *> edits);

private:
    void remember(const QString &name);

    QSettings *m_key;
    QStringList m_touched;                      // first levels, in the order first changed
    QList<QPair<QString, QVariant>> m_before;   // what stood under them
};
