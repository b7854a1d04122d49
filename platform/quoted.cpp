#include "quoted.h"

#include <cstdio>

namespace platform
{
namespace
{
bool ContinuesACharacter(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The start of `text`, at most `maxBytes` bytes of it and whole characters.
std::string Start(const std::string& text, std::size_t maxBytes, bool& cut)
{
    cut = text.size() > maxBytes;
    if (!cut)
        return text;
    std::size_t end = maxBytes;
    while (end > 0 && ContinuesACharacter(text[end]))
        --end;
    return text.substr(0, end);
}

std::string Escape(const char* format, unsigned value)
{
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, format, value);
    return escaped;
}

// The text with what would move the cursor, end the line or drive the
// terminal written out.
std::string Shown(const std::string& text)
{
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == '\n')
            shown += "\\n";
        else if (byte == '\t')
            shown += "\\t";
        else if (byte == '\r')
            shown += "\\r";
        else if (byte < 0x20 || byte == 0x7f)
            shown += Escape("\\x%02x", byte);
        // U+0080 to U+009F, in UTF-8 0xC2 0x80 to 0xC2 0x9F: C1 controls,
        // which some terminals obey.
        else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F)
            shown += Escape("\\u%04x", text[++i] & 0xFF);
        else
            shown += text[i];
    }
    return shown;
}
}

std::string Quoted(const std::string& text, std::size_t maxBytes)
{
    bool cut = false;
    const std::string start = Start(text, maxBytes, cut);
    return "\"" + Shown(start) + (cut ? "...\"" : "\"");
}
}
