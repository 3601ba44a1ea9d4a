// Text forms at the library boundary: 8-bit texts in and out, UTF-8 from the
// endpoint layer, and the lower-case folding of the id search.
#ifndef TONQUILL_CARDCTL_CARD_TEXTS_H
#define TONQUILL_CARDCTL_CARD_TEXTS_H

#include <string>

namespace tonquill::cardctl {

// Longest text stored or written to a caller's buffer (255 bytes with the terminator).
inline constexpr size_t MaxTextLength = 254;

std::u16string Utf8ToUtf16(const std::string& text);
// An 8-bit text (Latin-1) widened unit by unit.
std::u16string AnsiToUtf16(const std::string& text);
// The low 8 bits of each UTF-16 unit, up to the first that narrows to 0.
std::string NarrowLow8(const std::u16string& text);
// Latin-1 where a character fits, "?" where it does not.
std::string Utf16ToAnsi(const std::u16string& text);
// Folds only the letters A to Z.
std::u16string FoldLower(std::u16string text);
std::string FoldLower(std::string text);
std::string FoldUpper(std::string text);
// At most the first MaxTextLength characters.
std::string CutToLimit(const std::string& text);
// Copies text (cut to MaxTextLength) with its terminator into buffer.
void CopyToBuffer(const std::string& text, char* buffer);

} // namespace tonquill::cardctl

#endif
