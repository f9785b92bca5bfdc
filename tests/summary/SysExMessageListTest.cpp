// The message list as scripts read it: tab-separated lines and a JSON document.
#include "summary/SysExMessageList.h"

#include "summary/CSysExSummariser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Both tests read the per-message list, which is there when the summariser is built with true. One
// Add call hands over the whole buffer.
SysExSummary Listed(const Bytes& bytes)
{
    CSysExSummariser summariser(true);
    summariser.Add(bytes.data(), bytes.size());
    return summariser.Finish();
}

// A Roland data set with a wrong sum, a Yamaha dump whose count does not fit, a message of an
// unknown maker and one too short to have an ID.
const Bytes kMessages = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x40, 0xF7,  // 0..10
                         0xF0, 0x43, 0x03, 0x05, 0x00, 0x04, 0x01, 0x02, 0x03, 0x7A, 0xF7,  // 11..21
                         0xF0, 0x00, 0x20, 0x7A, 0x01, 0xF7,                                // 22..27
                         0xF0, 0xF7};

TEST(SysExMessageList, OneTabSeparatedLinePerMessageWithADashForWhatItLacks)
{
    const SysExSummary s = Listed(kMessages);
    ASSERT_EQ(s.list.size(), 4u);
    std::string text;
    for (const SysExSummary::Message& m : s.list)
        text += SysExMessageLine(m);
    // Numbers count from 1 and offsets from 0, so message 3 starts at 11 + 11 = 22. The Roland sum
    // runs over address and data: 40 + 00 + 7F + 00 is BF, which is 63 past a multiple of 128, and
    // 128 - 63 = 65 = hex 41, not the 40 sent. The Yamaha 7A would suit its three data bytes (01 +
    // 02 + 03 + 7A = 80), yet the count of 4 decides and the verdict is malformed.
    EXPECT_EQ(text,
              "1\t0\t11\t41\tRoland\tRoland data set, model 42, address 40 00 7F\t10\twrong: 40, should be 41\t-\n"
              "2\t11\t11\t43\tYamaha\tYamaha bulk dump\t03\tmalformed: the header counts 4 data bytes, the "
              "message holds 3\t-\n"
              "3\t22\t6\t00 20 7A\t-\t-\t-\t-\t-\n"
              "4\t28\t2\t-\t-\t-\t-\t-\t-\n");
}

TEST(SysExMessageList, JsonDocumentOfAFileOnOneLine)
{
    const Bytes bytes = {0xF0, 0x43, 0x00, 0x05, 0x00, 0x03, 0x01, 0x02,
                         0x03, 0x7A, 0xF7, 0xF0, 0x00, 0x20, 0x7A, 0xF7};
    EXPECT_EQ(SysExMessagesJson("a \"b\"\\c\td.syx", Listed(bytes)),
              "{\"file\":\"a \\\"b\\\"\\\\c\\u0009d.syx\",\"messages\":["
              "{\"number\":1,\"offset\":0,\"size\":11,\"manufacturer\":\"43\",\"maker\":\"Yamaha\","
              "\"format\":\"Yamaha bulk dump\",\"detail\":\"format 5\",\"device\":\"00\",\"checksum\":\"right\","
              "\"names\":[]},"
              "{\"number\":2,\"offset\":11,\"size\":5,\"manufacturer\":\"00 20 7A\",\"maker\":null,\"format\":null,"
              "\"detail\":null,\"device\":null,\"checksum\":null,\"names\":[]}],"
              "\"bytes\":16,\"clean\":true,\"summary\":["
              "\"16 bytes, 2 System Exclusive messages.\",\"Manufacturer 00 20 7A: 1 message of 5 bytes.\","
              "\"Manufacturer 43 (Yamaha): 1 message of 11 bytes.\",\"Checksums: 1 right, 0 wrong.\","
              "\"No problems found.\"]}\n");
    const SysExSummary bad = Listed(kMessages);
    const std::string json = SysExMessagesJson("bad.syx", bad);
    // A wrong sum carries found and expected, a malformed message a reason instead, so a reader
    // must look at checksum first.
    EXPECT_NE(json.find("\"checksum\":\"wrong\",\"found\":\"40\",\"expected\":\"41\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"checksum\":\"malformed\",\"reason\":\"the header counts 4 data bytes, the message holds "
                        "3\""),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"clean\":false"), std::string::npos);
}

}  // namespace
