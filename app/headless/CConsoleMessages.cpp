/*
 * Runs the caller's hook, writes the message and then counts it, whatever its type.
 */
#include "app/headless/CConsoleMessages.h"

#include <utility>

CConsoleMessages::CConsoleMessages(std::ostream& err, std::function<void()> beforeLine)
    : err_(err), beforeLine_(std::move(beforeLine))
{
}

void CConsoleMessages::Show(const std::string& text, MessageBoxType)
{
    // Calling an empty std::function would throw std::bad_function_call.
    if (beforeLine_)
        beforeLine_();
    err_ << "varnholt: " << text << '\n' << std::flush;
    ++count_;
}
