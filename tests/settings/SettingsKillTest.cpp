// The program killed while it saves its settings: a child process saves a large profile over and
// over and is killed with SIGKILL at random moments around its saves. After every kill the file
// loads and holds one profile whole, the last one saved or the one before, and whatever the
// interrupted save left behind cannot be taken for the profile.
#include "settings/CIniFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int kKeys = 400;  // each key is found by a walk through the profile: quadratic, and slow under a sanitizer
#else
constexpr int kKeys = 2000;
#endif
constexpr int kKills = 50;
const char* const kSection = "PROFILE";
const char* const kRound = "ROUND";
const char* const kChecksum = "CHECKSUM";

std::string KeyName(int key)
{
    return "KEY" + std::to_string(key);
}

// Values change every round, and so does their length, so that the file's size changes too.
std::string ValueOf(int round, int key)
{
    std::uint64_t x = static_cast<std::uint64_t>(round) * 1000003u + static_cast<std::uint64_t>(key) * 7919u + 1u;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(x));
    std::string value;
    for (std::uint64_t n = 0; n <= (x & 3u); ++n)
        value += hex;
    return value;
}

// FNV-1a over the values in key order, each followed by a separator.
std::string Checksum(const std::function<std::string(int key)>& valueOf)
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (int key = 0; key < kKeys; ++key) {
        for (const char c : valueOf(key) + "\n") {
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001B3ull;
        }
    }
    return std::to_string(hash);
}

void WriteRound(CIniFile& ini, int round)
{
    for (int key = 0; key < kKeys; ++key)
        ini.WriteProfileString(kSection, KeyName(key), ValueOf(round, key));
    ini.WriteProfileString(kSection, kChecksum, Checksum([round](int key) { return ValueOf(round, key); }));
    ini.WriteProfileInt(kSection, kRound, round);
}

// The child: from the profile on disk, saves round after round until it is killed. Writes a byte
// to announce before each save.
[[noreturn]] void SaveForever(const std::string& path, int announce)
{
    CIniFile ini(path);
    if (!ini.LoadResult().ok)
        ::_exit(2);
    for (int round = ini.GetProfileInt(kSection, kRound, -1);;) {
        WriteRound(ini, ++round);
        const char byte = 1;
        if (::write(announce, &byte, 1) != 1)
            ::_exit(3);
        if (!ini.Save().ok)
            ::_exit(4);
    }
}

class SettingsKillTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "varnholt-kill-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        folder = pattern;
        path = (folder / "varnholt.INI").string();
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Loads the file and checks that it holds one profile whole; its round, or -1.
    int LoadWholeProfile()
    {
        const CIniFile ini(path);
        EXPECT_TRUE(ini.LoadResult().ok) << ini.LoadResult().error;
        const int round = ini.GetProfileInt(kSection, kRound, -1);
        int present = 0;
        for (int key = 0; key < kKeys; ++key)
            present += ini.HasKey(kSection, KeyName(key));
        EXPECT_EQ(present, kKeys) << "round " << round;
        const std::string checksum =
            Checksum([&ini](int key) { return ini.GetProfileString(kSection, KeyName(key), ""); });
        EXPECT_EQ(ini.GetProfileString(kSection, kChecksum, ""), checksum) << "round " << round << " is not whole";
        return present == kKeys && ini.GetProfileString(kSection, kChecksum, "") == checksum ? round : -1;
    }

    fs::path folder;
    std::string path;
};

TEST_F(SettingsKillTest, AKillDuringASaveLeavesTheOldOrTheNewProfileWhole)
{
    // Round 0 on disk; its save, timed, sets the range of the random delays.
    CIniFile first(path);
    WriteRound(first, 0);
    const auto saveStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(first.Save().ok);
    const auto saveTime =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - saveStart);
    const unsigned maxDelay = static_cast<unsigned>(std::max<long long>(2 * saveTime.count(), 500));

    std::mt19937 random(20251224u);
    int round = 0;
    int interruptedSaves = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        int announce[2];
        ASSERT_EQ(::pipe(announce), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0) << std::strerror(errno);
        if (child == 0) {
            ::close(announce[0]);
            SaveForever(path, announce[1]);
        }
        ::close(announce[1]);

        // Up to three saves into the child's life, then a random moment around the next save.
        const int savesBefore = static_cast<int>(random() % 3);
        int announced = 0;
        while (announced <= savesBefore) {
            pollfd ready{announce[0], POLLIN, 0};
            ASSERT_EQ(::poll(&ready, 1, 10000), 1) << "the child does not save";
            char byte;
            ASSERT_EQ(::read(announce[0], &byte, 1), 1);
            ++announced;
        }
        ::usleep(random() % maxDelay);
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;
        ::fcntl(announce[0], F_SETFL, O_NONBLOCK);
        for (char byte; ::read(announce[0], &byte, 1) == 1;)
            ++announced;
        ::close(announce[0]);

        // Every announced save but the last has completed; the last one may or may not have.
        const int found = LoadWholeProfile();
        ASSERT_TRUE(found == round + announced || found == round + announced - 1)
            << "round " << found << " after saves " << round + 1 << " to " << round + announced;
        interruptedSaves += found == round + announced - 1;
        round = found;

        // What an interrupted save leaves is a hidden file of its own name, never the profile's.
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "varnholt.INI" || name.rfind(".varnholt.INI.tmp", 0) == 0) << name;
        }
    }

    int leftovers = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        leftovers += entry.path().filename() != "varnholt.INI";
    RecordProperty("rounds_saved", round);
    RecordProperty("saves_cut_short", interruptedSaves);
    RecordProperty("temporary_files_left", leftovers);
    std::printf("%d kills, %d of them cut a save short; %d rounds saved; %d temporary files left behind\n", kKills,
                interruptedSaves, round, leftovers);
    EXPECT_GT(interruptedSaves, 0) << "no kill cut a save short: the test shows nothing";
}

}  // namespace
