#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class LabelStore;
class LayerHost;

// The label text files of the labels table: one label a line, trace, distance in metres, depth in
// metres and text, separated by a tab (".txt") or ";" (".csv"), after a header line, in the
// Windows-1251 code page with CR LF line ends (a file to import may be UTF-8 as well: a file
// that is valid UTF-8 is read as such, so an export whose Windows-1251 bytes happen to be valid
// UTF-8 ends its header with a no-break space, which makes it no UTF-8). Files of a two-channel radargram add the channel
// (1 or 2, empty without a depth) as a fifth field; without it the import places a depth in the
// first channel that reaches it. Depths have two decimals, more where two decimals would not
// lead the import back to the label's own sample. A text that holds the separator or a double quote,
// or that begins or ends with a blank, is written in double quotes with inner quotes doubled, so
// that every file we write reads back; plain texts are written as they are.
namespace LabelTextFile {

// Ids of the labels a tab lists, in list order: local objects or plain labels, never the channel
// parameter labels that a two-channel radargram keeps at trace 0. Export and "Delete all" work on
// the same set.
QList<int> idsOfKind(const LabelStore &store, const LayerHost &host, bool localObjects);

// The whole file as written.
QByteArray exportBytes(const LabelStore &store, const LayerHost &host, bool localObjects, char separator);

enum class WriteError { None, Open, Write };
// Replaces the file whole or not at all; `detail` gets the system's reason on failure.
WriteError exportFile(const QString &path, const LabelStore &store, const LayerHost &host,
                      bool localObjects, char separator, QString *detail = nullptr);

// One data line of a file being imported.
struct Entry
{
    int line = 0; // counted from 1, every line read counting
    bool hasTrace = false;
    int trace = 0;
    bool hasDistance = false;
    double distance = 0.0;
    bool hasDepth = false;
    double depth = 0.0;
    QString text;
    int channel = 0; // 1 or 2 when the line names it
};

enum class ReadError { None, Open, Structure, Trace, Distance, NotSet, Depth, Control };

struct ReadResult
{
    ReadError error = ReadError::None;
    int line = 0; // of the error
    QList<Entry> entries;
};

// The error's text with "%1" for the line number, untranslated; the caller translates it in the
// context "LabelsTableForm".
const char *errorText(ReadError error);

// First pass: every line checked, the whole file or nothing. Reading ends without error at the
// end of the data or at a read error.
ReadResult parse(const QByteArray &data, char separator);
ReadResult readFile(const QString &path, char separator);

// Some entry needs the trace step to find its trace.
bool needsStep(const QList<Entry> &entries);

struct Added
{
    int id = 0;
    int trace = 0;
    QString text;
    int line = 0; // of the file
};

// Colour of every imported label: red, with the alpha byte left 0.
constexpr quint32 kImportColour = 0xFF0000u;

// Second pass: adds each entry that fits the radargram, in file order, with the object type
// given (6 for local objects, 0 for labels); entries that do not fit are logged and passed over.
QList<Added> apply(const QList<Entry> &entries, LabelStore &store, LayerHost &host, quint8 objectType);

} // namespace LabelTextFile
