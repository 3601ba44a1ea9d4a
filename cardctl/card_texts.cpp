/*
 * Converts text between UTF-8, single-byte and UTF-16 forms, folds ASCII case and cuts text to
 * MaxTextLength for copying into caller buffers. Each function works alone on its argument and
 * keeps no shared state.
 */
#include "card_texts.h"

#include <cstring>

namespace tonquill::cardctl {

std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // A byte that starts no sequence, a cut-off sequence or a bad continuation byte gives
        // U+FFFD and moves on by one byte.
        char32_t code = 0xFFFD;
        size_t length = 1;
        if (byte < 0x80) {
            code = byte;
        } else if ((byte & 0xE0) == 0xC0) {
            length = 2;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
        }
        if (length > 1) {
            if (i + length > text.size()) {
                length = 1;
            } else {
                // The lead byte keeps 7 - length payload bits: 0x1F for two bytes, 0x0F for three,
                // 0x07 for four.
                char32_t value = byte & (0x7F >> length);
                bool good = true;
                for (size_t k = 1; k < length; ++k) {
                    const auto next = static_cast<unsigned char>(text[i + k]);
                    good = good && (next & 0xC0) == 0x80;
                    value = (value << 6) | (next & 0x3F);
                }
                if (good)
                    code = value;
                else
                    length = 1;
            }
        }
        // Code points past the BMP become a surrogate pair, e.g. U+1F600 gives 0xF600, then 0xD83D
        // and 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return out;
}

std::u16string AnsiToUtf16(const std::string& text)
{
    std::u16string out;
    // Each byte becomes the code unit of the same value, so bytes 0x80 to 0xFF map to U+0080 to
    // U+00FF.
    for (char c : text)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    return out;
}

std::string NarrowLow8(const std::u16string& text)
{
    std::string out;
    for (char16_t unit : text) {
        const char narrow = static_cast<char>(unit & 0xFF);
        // Output stops at the first unit whose low byte is zero, so U+0100 ends the text as U+0000
        // does.
        if (narrow == '\0')
            break;
        out.push_back(narrow);
    }
    return out;
}

std::string Utf16ToAnsi(const std::u16string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // A high surrogate followed by another unit consumes that unit too, and the pair yields a
        // single '?'.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size())
            ++i; // one character, one replacement
        if (unit == 0)
            break;
        out.push_back(unit <= 0xFF ? static_cast<char>(unit) : '?');
    }
    return out;
}

std::u16string FoldLower(std::u16string text)
{
    for (auto& c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

std::string FoldLower(std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string FoldUpper(std::string text)
{
    for (auto& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string CutToLimit(const std::string& text)
{
    return text.substr(0, MaxTextLength);
}

void CopyToBuffer(const std::string& text, char* buffer)
{
    // The buffer must hold MaxTextLength + 1 bytes, because the terminator is copied as well.
    const std::string cut = CutToLimit(text);
    std::memcpy(buffer, cut.c_str(), cut.size() + 1);
}

} // namespace tonquill::cardctl
