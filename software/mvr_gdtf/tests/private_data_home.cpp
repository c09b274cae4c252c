// The whole run keeps the library's local data folder, where it works on exports, in a private
// folder removed at the end: no test writes into the user's own data folder, nor into the folder
// of a test that already removed it.

#include "mvr_test_support.h"

#include <memory>

namespace {

class PrivateDataHome : public testing::Environment
{
public:
    void SetUp() override
    {
        fHome = std::make_unique<MvrTest::TempDir>();
        fDataHome = std::make_unique<MvrTest::ScopedDataHome>(fHome->Path());
    }
    void TearDown() override
    {
        fDataHome.reset();
        fHome.reset();
    }

private:
    std::unique_ptr<MvrTest::TempDir> fHome;
    std::unique_ptr<MvrTest::ScopedDataHome> fDataHome;
};

testing::Environment* const kPrivateDataHome = testing::AddGlobalTestEnvironment(new PrivateDataHome);

} // namespace
