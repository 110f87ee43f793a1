// The console core against a fake view and the simulated device.
#include "DialogCore.h"
#include "FakeView.h"
#include "SimulatedBusFixture.h"

#include <gtest/gtest.h>

using namespace pinvale::console;
using console_core_test::FakeView;

class DialogCoreTest : public SimulatedBusTest {
protected:
    FakeView view;
    DialogCore core{view};
};

TEST_F(DialogCoreTest, InitDialogFillsTheIdFieldAndFocusesInitialize)
{
    core.OnInitDialog();
    EXPECT_EQ(view.GetText(IDC_ID_EDIT), "0");
    EXPECT_EQ(view.focused, IDC_INITIALIZE);
}
