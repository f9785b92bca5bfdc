// The driver contract over the virtual backend, alone and behind the list of backends.
#include "engine/mididriver/CMidiDriverList.h"
#include "engine/mididriver/virtual/CVirtualDriver.h"
#include "tests/engine/contract/DriverContract.h"

namespace {

// Offers a virtual driver to the suite either directly or through a list holding only that driver.
// CanVanish is left at false, so the vanishing test is skipped.
class CVirtualUnderContract final : public CDriverUnderContract {
public:
    explicit CVirtualUnderContract(bool inList)
    {
        auto owned = std::make_unique<CVirtualDriver>();
        // The plain pointer is taken before ownership moves to list_ or alone_, and stays valid as
        // long as that owner does.
        virtual_ = owned.get();
        if (inList) {
            list_ = std::make_unique<CMidiDriverList>();
            list_->Add(std::move(owned));
        } else {
            alone_ = std::move(owned);
        }
    }
    // Exactly one of the two owners is set, so alone_ is there whenever list_ is not.
    CMidiDriver& Driver() override { return list_ ? static_cast<CMidiDriver&>(*list_) : *alone_; }
    unsigned InputDevice() override { return 0; }
    unsigned OutputDevice() override { return 0; }
    bool HoldOutput() override
    {
        // Set on the virtual driver itself, which works the same when it sits in the list.
        virtual_->SetCompletion(CVirtualDriver::Completion::Manual);
        return true;
    }

private:
    std::unique_ptr<CVirtualDriver> alone_;
    std::unique_ptr<CMidiDriverList> list_;
    CVirtualDriver* virtual_;
};

INSTANTIATE_TEST_SUITE_P(
    Virtual, DriverContract,
    ::testing::Values(DriverContractBackend{"Alone", [] { return std::make_unique<CVirtualUnderContract>(false); }},
                      DriverContractBackend{"InTheList", [] { return std::make_unique<CVirtualUnderContract>(true); }}),
    DriverContractName);

}  // namespace
