/*
 * Keeps the window's texts in a map by id, starting from the built-in table and laying a language
 * library's entries over it. Loading drops the previous library, refills the map and then reads
 * one data symbol from the chosen library. A failure at either step logs a warning and leaves the
 * built-in texts in use.
 */
#include "languagetable.h"

#include "depthboxlog.h"
#include "lang/depthboxtexts.h"

namespace {
// In the dialog ids, 1071018 is 107 * 10000 + 1018: control 1018 of dialog 107.
const DepthboxText russianTexts[] = {
    {101, "3D View"},     {102, "cViewer3D"}, {103, "Сечение"}, {104, "Слои"}, {105, "Объем"}, {106, "Перемещение"},
    {107, "Отображение"}, {108, "C"},         {109, "Ю"},       {110, "З"},    {111, "В"},     {112, "м"},
    // Dialog texts: the dialog's id times 10000 plus the control's (900 for the labels).
    {1071018, "Куб"},
    {1071015, "Горизонтальный срез"},
    {1070900, "Положение"},
    {1071016, "Вертикальный срез (С-Ю)"},
    {1071017, "Вертикальный срез (З-В)"},
    {1051015, "Показывать слои"},
    {1051016, "Только поверхность"},
    {1050900, "Прозрачность"},
    {1051007, "Перерасчёт слоёв"},
    {1081015, "Рисовать объемное представление"},
    {1080900, "Отсечение"},
    {1061023, "Текстовые метки"},
    {1061024, "Специальные фигуры"},
    {1061017, "Радарограмма"},
    {1061020, "Рисовать шкалы"},
    {1061021, "Временная шкала глубин"},
    {1061016, "Сетка"},
    {1061018, "Траектория движения"},
    {1061019, "Ограничительный куб"},
    {1061022, "Градиентный фон"},
    {1061015, "Компас"},
    {1060900, "Положение"},
    {0, nullptr},
};

// The walk stops only at the entry with id 0, so each table must end with one. fromUtf8 copies the
// texts, so the map stays valid after a library is unloaded.
QHash<int, QString> tableOf(const DepthboxText *entries)
{
    QHash<int, QString> texts;
    for (const DepthboxText *e = entries; e->id != 0; ++e)
        texts.insert(e->id, QString::fromUtf8(e->text));
    return texts;
}
} // namespace

void LanguageTable::load(const QString &folder, int languageId)
{
    release();
    m_texts = tableOf(russianTexts);
    if (languageId == kRussian)
        return;
    const QString name = languageId == kChinese ? QStringLiteral("/Depthbox-Chi") : QStringLiteral("/Depthbox-Eng");
    auto library = std::make_unique<QLibrary>(folder + name);
    if (!library->load()) {
        qCWarning(lcDepthbox, "Language library not loaded: %s", qPrintable(library->errorString()));
        return;
    }
    const auto *entries = reinterpret_cast<const DepthboxText *>(library->resolve(DEPTHBOX_TEXTS_SYMBOL));
    if (!entries) {
        qCWarning(lcDepthbox, "Language library without a text table: %s", qPrintable(library->fileName()));
        library->unload();
        return;
    }
    // Texts missing from the library keep the built-in ones.
    const QHash<int, QString> loaded = tableOf(entries);
    // With the English library, 103 becomes "Section", while 1071018 has no entry there and keeps
    // its built-in text.
    for (auto it = loaded.cbegin(); it != loaded.cend(); ++it)
        m_texts.insert(it.key(), it.value());
    // Kept only once its table has been read, so libraryLoaded() also means that its texts are in
    // use.
    m_library = std::move(library);
}

void LanguageTable::release()
{
    if (m_library) {
        m_library->unload();
        m_library.reset();
    }
}

QString LanguageTable::text(int id) const
{
    // Before the first load the map is empty and the built-in table answers. An unknown id gives
    // an empty string in both cases.
    if (m_texts.isEmpty())
        return tableOf(russianTexts).value(id);
    return m_texts.value(id);
}

QString LanguageTable::libraryFile() const
{
    return m_library ? m_library->fileName() : QString();
}
