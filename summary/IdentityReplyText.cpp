/*
 * Runs each identity reply through a CSysExDecoder and turns the decoded message into one line of
 * text, which IdentityRepliesText joins into a list or replaces by a fixed text when no reply
 * came.
 */
#include "summary/IdentityReplyText.h"

#include "summary/CSysExDecoder.h"

#include <cstdio>

std::string IdentityReplyLine(const std::vector<std::uint8_t>& reply)
{
    CSysExDecoder decoder;
    decoder.Start();
    for (const std::uint8_t byte : reply)
        decoder.Take(byte);
    const SysExSummary::Message message = decoder.Finish();
    std::string line;
    if (message.device) {
        char device[8];
        // Device 16 is shown as "device 10: "; a reply without a device gets no prefix.
        std::snprintf(device, sizeof device, "%02X", static_cast<unsigned>(*message.device));
        line = std::string("device ") + device + ": ";
    }
    if (message.verdict == SysExSummary::Verdict::Malformed)
        return line + "an identity reply that does not fit its form: " + message.reason;
    return line + message.detail;
}

std::string IdentityRepliesText(const std::vector<std::vector<std::uint8_t>>& replies)
{
    if (replies.empty())
        return std::string(kNoIdentityReplyText) + '\n';
    std::string text;
    for (const std::vector<std::uint8_t>& reply : replies)
        text += IdentityReplyLine(reply) + '\n';
    return text;
}
