// The modes without a window against what only POSIX systems have: pipes and sockets in the
// file system, /dev/zero.
#include "summary/CSysExFileCheck.h"
#include "tests/app/headless/HeadlessRunnerFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// What is not a regular file is refused at once and named, never read until memory runs out or
// waited on for a writer; a file longer than any piece read is summarised whole.
TEST_F(HeadlessRunnerTest, CheckRefusesWhatIsNotARegularFileAndNamesIt)
{
    const std::string fifo = Path("pipe.syx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string socketPath = Path("socket.syx");
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const auto notRegular = [](const std::string& path) {
        return "varnholt: File could not be opened: \"" + path +
               "\" is not a regular file (a pipe or a device, say), whose data may never end or come.\n";
    };
    struct Case {
        std::string path;
        std::string err;
    };
    const Case cases[] = {
        {Path("missing.syx"),
         "varnholt: File could not be opened: 2 (" + Path("missing.syx") + ": No such file or directory)\n"},
        {folder_.Folder().string(),
         "varnholt: File could not be opened: 5 (" + folder_.Folder().string() + ": Is a directory)\n"},
        {fifo, notRegular(fifo)},
        {"/dev/zero", notRegular("/dev/zero")},
        {socketPath, notRegular(socketPath)},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const Result result = Run({"--check", c.path});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.path;
        EXPECT_EQ(result.status, 1) << c.path;
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
    ::close(socket);

    // Many pieces of the reader, a message across each boundary between them.
    std::vector<std::uint8_t> many;
    while (many.size() < 5 * CSysExFileCheck::kReadPiece) {
        const std::vector<std::uint8_t> bank = CVirtualInstrument::DemoBank();
        many.insert(many.end(), bank.begin(), bank.end());
    }
    const Result big = Run({"--check", Write("many.syx", many)});
    EXPECT_EQ(big.status, 0) << big.err;
    EXPECT_EQ(big.out.substr(0, big.out.find('\n')), std::to_string(many.size()) + " bytes, " +
                                                         std::to_string(many.size() / 263) +
                                                         " System Exclusive messages.");
    EXPECT_NE(big.out.find("Checksums: " + std::to_string(many.size() / 263) + " right, 0 wrong.\n"), std::string::npos)
        << big.out;
}

// Split and join read and write regular files only: a FIFO is refused at once, as input and as
// OUT, and so is a folder as input; nothing is written in OUT's place.
TEST_F(HeadlessRunnerTest, SplitAndJoinRefuseAFifo)
{
    const std::string fifo = Path("pipe.syx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string notRegular =
        "File could not be opened: \"" + fifo +
        "\" is not a regular file (a pipe or a device, say), whose data may never end or come.";
    const std::string a = Write("a.syx", {0xF0, 0x7D, 0x01, 0xF7});
    const auto start = std::chrono::steady_clock::now();
    const Result in = Run({"--join", Path("out.syx"), a, fifo});
    EXPECT_EQ(in.status, 1);
    EXPECT_EQ(in.err, "varnholt: " + notRegular + "; \"" + Path("out.syx") + "\" was left as it was\n");
    EXPECT_FALSE(std::filesystem::exists(Path("out.syx")));
    const Result out = Run({"--join", fifo, a, "--force"});
    EXPECT_EQ(out.status, 1);
    EXPECT_NE(out.err.find(fifo), std::string::npos) << out.err;
    const std::string folder = folder_.Folder().string();
    const Result inFolder = Run({"--join", Path("out.syx"), a, folder});
    EXPECT_EQ(inFolder.status, 1);
    EXPECT_EQ(inFolder.err, "varnholt: File could not be opened: 5 (" + folder + ": Is a directory); \"" +
                                Path("out.syx") + "\" was left as it was\n");
    EXPECT_FALSE(std::filesystem::exists(Path("out.syx")));
    const Result split = Run({"--split", fifo, "--into", folder});
    EXPECT_EQ(split.status, 1);
    EXPECT_EQ(split.err, "varnholt: " + notRegular + "\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

// A file of several that cannot be read is named and the others are still printed; what --json
// prints is JSON to an independent reader, whatever the file's name.
TEST_F(HeadlessRunnerTest, CheckOfSeveralFilesGoesOnPastOneThatCannotBeRead)
{
    const std::string bank = Write("bank.syx", CVirtualInstrument::DemoBank());
    const std::string odd = Write("odd \"name\"\\.syx", {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x43, 0x00, 0x41, 0x02, 0x05,
                                                         0x00, 0x00, 0x00, 0x01, 0xF7});
    const std::string folder = folder_.Folder().string();
    const Result result = Run({"--messages", "--check", bank, Path("missing.syx"), folder, odd});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "varnholt: File could not be opened: 2 (" + Path("missing.syx") +
                              ": No such file or directory)\nvarnholt: File could not be opened: 5 (" + folder +
                              ": Is a directory)\n");
    EXPECT_EQ(result.out.substr(0, bank.size() + 3), bank + "\t1\t");
    EXPECT_NE(result.out.find("\n" + odd +
                              "\t1\t0\t15\t7E\tuniversal non-real-time\tidentity reply, manufacturer 43 "
                              "(Yamaha), family 00 41, model 02 05, version 00 00 00 01\t7F\t-\t-\n"),
              std::string::npos)
        << result.out;

    const Result json = Run({"--json", "--check", odd, bank});
    ASSERT_EQ(json.status, 0) << json.err;
    const std::string jsonPath = Path("out.json");
    std::ofstream(jsonPath) << json.out;
    const std::string script = Path("read.py");
    std::ofstream(script)
        << "import json, sys\n"
           "for line in open(sys.argv[1]):\n"
           "    d = json.loads(line)\n"
           "    m = d['messages']\n"
           "    print(d['file'], d['clean'], len(m), m[0]['maker'], m[0]['checksum'], m[-1]['number'])\n";
    const std::string printed = Path("printed.txt");
    ASSERT_EQ(std::system(("python3 '" + script + "' '" + jsonPath + "' > '" + printed + "'").c_str()), 0);
    std::ifstream in(printed);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, odd + " True 1 universal non-real-time None 1\n" + bank + " True 8 non-commercial right 8\n");
}

}  // namespace
