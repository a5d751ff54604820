/*
 * Keeps one slot per file prefix and swaps the installed Qt translators as a group: a switch of
 * language first empties the slots, then fills those whose file exists.
 */
#include "programtranslator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTranslator>

ProgramTranslator::ProgramTranslator(const QString &folder, const QStringList &prefixes, QObject *parent)
    : QObject(parent)
    , m_folder(folder)
    , m_prefixes(prefixes)
{
    // One null slot per prefix is made here, so setLanguage() can assign by index; m_translators
    // and m_prefixes keep equal length.
    for (qsizetype i = 0; i < prefixes.size(); ++i)
        m_translators.append(nullptr);
}

ProgramTranslator::~ProgramTranslator()
{
    removeAll();
}

void ProgramTranslator::removeAll()
{
    // The loop variable refers to the slot itself, so nulling it lets removeAll() run again, as
    // the destructor does, without a second delete.
    for (QTranslator *&t : m_translators) {
        if (!t)
            continue;
        QCoreApplication::removeTranslator(t);
        delete t;
        t = nullptr;
    }
}

int ProgramTranslator::windowsLanguageId(const QString &language)
{
    if (language == QLatin1String("ru"))
        return 1049;
    if (language == QLatin1String("zh"))
        return 2052;
    return 1033;
}

QString ProgramTranslator::systemLanguage()
{
    // split() gives at least one part, so first() is valid also for a name without "_", such as
    // "C".
    return QLocale::system().name().split(QLatin1Char('_')).first();
}

void ProgramTranslator::setLanguage(const QString &language)
{
    removeAll();
    if (language == QLatin1String("en"))
        return;
    emit debugLine(QStringLiteral("Set new translator for language %1").arg(language));
    for (qsizetype i = 0; i < m_prefixes.size(); ++i) {
        const QString path = m_folder + QDir::separator() + m_prefixes.at(i) + language + QStringLiteral(".qm");
        // The slot stays null after removeAll(), and the remaining prefixes are still tried.
        if (!QFile::exists(path)) {
            emit debugLine(QStringLiteral("Translation file doesn't exists: %1").arg(path));
            continue;
        }
        auto *translator = new QTranslator;
        if (translator->load(path))
            emit debugLine(QStringLiteral("Translation file has been loaded: %1").arg(path));
        else
            emit errorLine(QStringLiteral("Translation file loading error: %1").arg(path));
        QCoreApplication::installTranslator(translator);
        m_translators[i] = translator;
    }
}
