// Every in-process test on the fake WebView2 runtime fails when the program broke a rule of the
// runtime's contract during it: the fake logs each such fault as it answers the call the way the
// real runtime does.

#include <gtest/gtest.h>

#include <string>

#include "fake_webview2/fake_client.hpp"

namespace {

class ContractFaults final : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { m_first = fakewv::log_size(); }
    void OnTestEnd(const testing::TestInfo&) override {
        for (const auto& line : fakewv::log(m_first)) {
            if (line.starts_with("contract fault: ")) ADD_FAILURE() << "the fake WebView2 runtime logged " << line;
        }
    }
    std::size_t m_first = 0;
};

const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ContractFaults);
    return true;
}();

} // namespace
