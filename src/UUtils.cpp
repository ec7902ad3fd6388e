// UUtils: word extraction, percent coding and Latin-1/UTF-8 conversion.
#include "UUtils.h"

std::string GetWord(std::string_view, int)
{
    return {};
}
std::string UrlEncode(std::string_view text)
{
    return std::string(text);
}
std::string UrlDecode(std::string_view text)
{
    return std::string(text);
}
std::string Latin1ToUtf8(std::string_view text)
{
    return std::string(text);
}
std::string Utf8ToLatin1(std::string_view text)
{
    return std::string(text);
}
