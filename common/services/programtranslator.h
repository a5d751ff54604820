#pragma once

#include <QObject>
#include <QStringList>

class QTranslator;

// The translators of one program: one per translation file prefix (the program's own, and
// Qt's "qt_" where the program uses it), each file "<prefix><language>.qm" in the program
// folder. Switching the language removes and deletes the installed translators first; "en"
// installs none. A missing file is only logged, and a file that fails to load is still
// installed (it then translates nothing). Log lines go out as signals that the application
// object relays to its log slots.
class ProgramTranslator : public QObject
{
    Q_OBJECT
public:
    ProgramTranslator(const QString &folder, const QStringList &prefixes, QObject *parent = nullptr);
    ~ProgramTranslator() override;

    void setLanguage(const QString &language);

    // The language code of the system locale: its name up to the first "_" ("de" of de_DE).
    static QString systemLanguage();
    // The Windows language id of a language code: 1049 ru, 2052 zh, 1033 any other.
    static int windowsLanguageId(const QString &language);

    // The translator of prefix `index`, null when none is installed.
    QTranslator *translator(int index) const { return m_translators.value(index); }

signals:
    void errorLine(const QString &text);
    void debugLine(const QString &text);

private:
    void removeAll();

    QString m_folder;
    QStringList m_prefixes;
    QList<QTranslator *> m_translators;
};
