// The plug-in's localisation library for the localisation test: converts the test
// encoder's error format.
#include <cstring>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

TEST_EXPORT const char* localizeConvertStr(const char* format)
{
    if (format && std::strcmp(format, "%s: type %d is refused") == 0)
        return "%s: Typ %d wird abgelehnt";
    return nullptr;
}

TEST_EXPORT void localizeSetLanguage(int)
{
}
