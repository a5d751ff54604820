#pragma once

#include "bof.h"
#include "longunicodestring.h"
#include "record.h"
#include "shortunicodestring.h"
#include "yeof.h"

#include <cstdint>
#include <vector>

namespace GExcel {

// The workbook-globals record set, in stream order: BOF, WINDOW1, FONTs, XFs, STYLEs, one
// BOUNDSHEET per sheet, the shared string table and EOF. The EXTSST is kept but never written.
// The globals' own record classes are nested here, where they sit in the workbook.
class Workbook
{
public:
    class Window1 : public Record
    {
    public:
        static constexpr uint16_t kCode = 0x003D;
        Window1();
        uint16_t horizontalPosition = 120;
        uint16_t verticalPosition = 120;
        uint16_t width = 15135;
        uint16_t height = 9300;
        uint16_t options = 0x0038;
        uint16_t activeSheet = 0;
        uint16_t firstVisibleTab = 0;
        uint16_t selectedSheets = 1;
        uint16_t tabBarWidthRatio = 600;

    protected:
        void serializeData(uint8_t *out) override;
        bool parseData() override;
    };

    class Font : public Record
    {
    public:
        static constexpr uint16_t kCode = 0x0031;
        Font();
        uint32_t dataSize() override;
        uint16_t height = 200;
        uint16_t options = 0;
        uint16_t colourIndex = 0x7FFF;
        uint16_t weight = 400;
        uint16_t escapement = 0;
        uint8_t underline = 0;
        uint8_t family = 0;
        uint8_t characterSet = 0;
        uint8_t reserved = 0;
        ShortUnicodeString name;

    protected:
        void serializeData(uint8_t *out) override;
        bool parseData() override;
    };

    class XF : public Record
    {
    public:
        static constexpr uint16_t kCode = 0x00E0;
        XF();
        uint16_t fontIndex = 0;
        uint16_t formatIndex = 0;
        uint16_t protectionAndType = 0xFFF5;
        uint8_t alignment = 0x20;
        uint8_t rotation = 0;
        uint8_t textProperties = 0;
        uint8_t usedAttributes = 0;
        uint32_t borderLines = 0;
        uint32_t borderColours = 0;
        uint16_t fill = 0x20C0;

    protected:
        void serializeData(uint8_t *out) override;
        bool parseData() override;
    };

    class Style : public Record
    {
    public:
        static constexpr uint16_t kCode = 0x0293;
        static constexpr uint16_t kBuiltIn = 0x8000;
        Style();
        uint32_t dataSize() override;
        bool isBuiltIn() const { return xfField & kBuiltIn; }
        uint16_t xfField = kBuiltIn;
        uint8_t styleId = 0;
        uint8_t outlineLevel = 0xFF;
        LongUnicodeString name;

    protected:
        void serializeData(uint8_t *out) override;
        bool parseData() override;
    };

    class BoundSheet : public Record
    {
    public:
        static constexpr uint16_t kCode = 0x0085;
        BoundSheet();
        uint32_t dataSize() override;
        uint32_t position = 0;
        uint8_t visibility = 0;
        uint8_t sheetType = 0;
        ShortUnicodeString name;

    protected:
        void serializeData(uint8_t *out) override;
        bool parseData() override;
    };

    // SST: the distinct texts of all sheets. Its data size decides where the CONTINUE pieces
    // begin; a string cut by a piece boundary goes on in the next piece behind a repeated
    // option byte.
    class SharedStringTable : public Record
    {
    public:
        static constexpr uint16_t kCode = 0x00FC;
        SharedStringTable();
        uint32_t dataSize() override;
        void clear();
        uint32_t totalCount = 0;
        uint32_t distinctCount = 0;
        std::vector<LongUnicodeString> strings;

    protected:
        void serializeData(uint8_t *out) override;
        bool parseData() override;
    };

    class ExtSST : public Record
    {
    public:
        static constexpr uint16_t kCode = 0x00FF;
        struct Bucket
        {
            uint32_t position = 0;
            uint16_t offset = 0;
            uint16_t reserved = 0;
        };
        ExtSST();
        uint32_t dataSize() override;
        uint16_t stringsPerBucket = 0;
        std::vector<Bucket> buckets;

    protected:
        void serializeData(uint8_t *out) override;
        bool parseData() override;
    };

    Workbook();

    // Fills the lists a new workbook starts with: 4 FONTs, 21 XFs and 6 STYLEs.
    void addDefaultFormats();
    uint32_t writeTo(uint8_t *buffer);
    uint32_t recordSize();

    BOF bof{BOF::kWorkbookGlobals};
    Window1 window1;
    std::vector<Font> fonts;
    std::vector<XF> xfs;
    std::vector<Style> styles;
    std::vector<BoundSheet> sheets;
    SharedStringTable sst;
    ExtSST extSst;
    YEOF eof;
};

} // namespace GExcel
