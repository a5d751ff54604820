#pragma once

#include <QImage>
#include <QLibrary>
#include <QString>

// The two reading functions of the camera panorama library, bound at run time by file name so
// that a build without the library (or a computer where it is missing) runs on without a
// panorama. What the library returns stays owned by it until its next call: the image of a
// region uses the library's pixel buffer without copying.
class PanoramaReader
{
public:
    // Results of open(), as the library gives them.
    enum OpenResult { Loaded = 0, ShortStrip = -3, CannotOpen = -5, ShortHeader = -6 };

    struct Region
    {
        bool valid = false;
        QImage image;        // over the library's buffer; valid until the next region()
        int firstTrace = 0;  // traces of the first and the last strip in the picture
        int lastTrace = 0;
    };

    // `library`: a path, or a file name searched the usual way; the suffix is optional.
    explicit PanoramaReader(const QString &library = defaultLibrary());
    ~PanoramaReader();

    PanoramaReader(const PanoramaReader &) = delete;
    PanoramaReader &operator=(const PanoramaReader &) = delete;

    // "Camstrip" in the program's own folder.
    static QString defaultLibrary();

    bool isLoaded() const { return openFn && regionFn; }
    // Reads a panorama file into the library, replacing what it held; the result code of the
    // library (0 on success).
    int open(const QString &path);
    // The region around the strip of `trace`, width x height pixels. Invalid when the library
    // has no such region, when the picture it returns is malformed, and when the picture names
    // no strip (it then carries no trace range to show).
    Region region(int trace, int width, int height);

private:
    QLibrary library;
    void *openFn = nullptr;
    void *regionFn = nullptr;
};
