// The settings loader reads whatever is in the file: it must not crash, and what it writes back
// must load again with the same values for the keys the program uses.
#include "settings/CIniFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A folder of the fuzzer's own for the file, made once and removed when the fuzzer exits.
std::string TempPath()
{
    static const std::string path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnholt-fuzz-ini-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        static std::string folder = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
        return folder + "/varnholt.INI";
    }();
    return path;
}

// Control characters become spaces when the file is written, and blanks around a value are not
// part of it: compare values in that form.
std::string Normalized(std::string value)
{
    for (char& c : value)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            c = ' ';
    const auto first = value.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return value.substr(first, value.find_last_not_of(" \t") - first + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = TempPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        std::abort();
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    CIniFile ini(path);
    if (!ini.LoadResult().ok)
        return 0;
    const char* keys[] = {"MIDIIN", "MIDIOUT", "BLOCKSIZE", "BLOCKANZ", "ACTIVATEMIDITHRU", "NAME0", "COMMAND0"};
    std::string before[7];
    for (int i = 0; i < 7; ++i)
        before[i] = Normalized(ini.GetProfileString(i < 5 ? "SETUP" : "DUMPCOMMANDS", keys[i], "\x01missing"));
    ini.WriteProfileString("DUMPCOMMANDS", "NAME1", std::string_view(reinterpret_cast<const char*>(data), size));
    if (!ini.Save().ok)
        return 0;
    CIniFile again(path);
    for (int i = 0; i < 7; ++i)
        if (Normalized(again.GetProfileString(i < 5 ? "SETUP" : "DUMPCOMMANDS", keys[i], "\x01missing")) != before[i])
            std::abort();
    return 0;
}
