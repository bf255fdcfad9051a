// Host names that fold to one DOS name.  DOS has one file per name, so the
// catalogue may list such a name once only, whatever the case of the host
// names behind it.
#include "catalogue/catalogue.h"
#include "platform/services.h"
#include "setup/flow.h"
#include "tests/unit/support.h"

using namespace testsupport;

namespace {

TEST(CaseFolding, TwoMixedCaseNamesForOneDosNameAreListedOnce) {
    TempFolder folder;
    HostResetForTests();
    WriteFile(folder / "sb.com", DriverBytes("First spelling"));
    WriteFile(folder / "Sb.com", DriverBytes("Second spelling"));
    HostMapDrives(folder.path().c_str(), (folder / "SETUP").c_str());
    uint8_t screen[ScreenCells * CellBytes];
    ReadTextState(&StartupTextState);
    ScreenSave = screen;
    ReadRect(1, 1, 80, 25, ScreenSave);

    DriverNameSlot names[DriverSlots];
    char* list = nullptr;
    int16_t count = ScanDrivers(names, &list);
    EXPECT_EQ(1, count) << "SB.COM is listed " << count << " times";
    HeapRelease(list);
}

}  // namespace
