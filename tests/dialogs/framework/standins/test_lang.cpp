// A localisation library for the localisation tests: converts one known format and
// remembers the language it was set to.
#include <cstring>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int g_language = -1;
}

TEST_EXPORT const char* localizeConvertStr(const char* format)
{
    if (format && std::strcmp(format, "value %d is below 0") == 0)
        return "Wert %d ist kleiner als 0";
    return nullptr;
}

TEST_EXPORT void localizeSetLanguage(int language)
{
    g_language = language;
}

TEST_EXPORT int testLangLastLanguage()
{
    return g_language;
}
