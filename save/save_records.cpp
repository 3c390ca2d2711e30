// The byte layouts of the two save records.
#include "save/save_records.h"

#include <cstring>
#include <type_traits>

#include "platform/files.h"

namespace {

// Writes each field little-endian at its offset.
struct FieldEncoder {
    std::uint8_t* Out;
    // The field's declared type sets how many bytes are written, so changing a type in the record
    // struct changes the file layout.
    template <typename T> void Int(const char*, int, std::size_t offset, const T& value) {
        static_assert(std::is_integral_v<T>);
        // Going through the unsigned type keeps a negative value's bits: an int32 of -2 becomes
        // 0xFFFFFFFE and is stored as FE FF FF FF.
        auto bits = static_cast<std::make_unsigned_t<T>>(value);
        for (std::size_t i = 0; i < sizeof(T); ++i)
            Out[offset + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    void Text(const char*, int, std::size_t offset, const char* text, std::size_t size) {
        std::memcpy(Out + offset, text, size);
    }
};

struct FieldDecoder {
    const std::uint8_t* In;
    template <typename T> void Int(const char*, int, std::size_t offset, T& value) {
        static_assert(std::is_integral_v<T>);
        std::make_unsigned_t<T> bits = 0;
        // The low byte comes first: 34 12 in a 16-bit field gives 0x1234.
        for (std::size_t i = 0; i < sizeof(T); ++i)
            bits = static_cast<std::make_unsigned_t<T>>(
                bits | static_cast<std::make_unsigned_t<T>>(In[offset + i]) << (8 * i));
        value = static_cast<T>(bits);
    }
    void Text(const char*, int, std::size_t offset, char* text, std::size_t size) {
        std::memcpy(text, In + offset, size);
    }
};

} // namespace

void EncodeSaveRecord(const SaveRecord& record, std::uint8_t* out) {
    // The visitor writes fields only; this zeroes the gaps between them, such as byte 71 between
    // second and display_bits.
    std::memset(out, 0, SaveRecordSize);
    FieldEncoder encoder{out};
    VisitSaveRecord(record, encoder);
}

void DecodeSaveRecord(const std::uint8_t* in, SaveRecord* record) {
    FieldDecoder decoder{in};
    VisitSaveRecord(*record, decoder);
}

void EncodeSystemData(const SystemData& data, std::uint8_t* out) {
    std::memset(out, 0, SystemDataSize);
    FieldEncoder encoder{out};
    VisitSystemData(data, encoder);
}

void DecodeSystemData(const std::uint8_t* in, SystemData* data) {
    FieldDecoder decoder{in};
    VisitSystemData(*data, decoder);
}

void StoreSaveText(char* field, std::size_t size, const char* text, std::size_t limit,
                   int wholeChars) {
    // The field is cleared before text is read, so text must not lie inside it.
    std::memset(field, 0, size);
    if (limit > size) limit = size;
    std::size_t length = strnlen(text, limit);
    // Measuring one byte past limit shows whether the text really goes on there; text therefore
    // needs a 0 or limit + 1 readable bytes.
    if (wholeChars) length = Cp932FitLength(text, strnlen(text, limit + 1), limit);
    std::memcpy(field, text, length);
}

void LoadSaveText(char* text, std::size_t room, const char* field, std::size_t size) {
    // With no room, room - 1 would wrap to a huge size.
    if (room == 0) return;
    // A field of 21 bytes without a 0 gives 20 bytes in a 21-byte buffer, leaving one for the
    // terminator.
    std::size_t length = strnlen(field, size < room - 1 ? size : room - 1);
    std::memset(text, 0, room);
    std::memcpy(text, field, length);
}
