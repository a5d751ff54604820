#pragma once
// The user-interface texts of the volume window: Russian ones built in, English and Chinese ones
// in the language libraries beside this library, loaded by language id.
#include <QHash>
#include <QLibrary>
#include <QString>

#include <memory>

class LanguageTable
{
public:
    static constexpr int kRussian = 1049;
    static constexpr int kChinese = 2052;

    // 1049: the built-in table, no library; 2052: "Depthbox-Chi"; any other id: "Depthbox-Eng",
    // from `folder`. A library that does not load (or holds no table) leaves the built-in one.
    void load(const QString &folder, int languageId);
    // Unloads the language library, once.
    void release();

    QString text(int id) const;
    bool libraryLoaded() const { return m_library != nullptr; }
    QString libraryFile() const;

private:
    std::unique_ptr<QLibrary> m_library;
    QHash<int, QString> m_texts;
};
