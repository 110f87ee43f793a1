#include "SimulatedFixture.h"

using pinvale::sim::TransferKind;

TEST_F(SimulatedBusTest, WriteOpensOnDemandAndSendsDataAndMask)
{
    AttachPinvale();
    CMorvikPinvale device;
    EXPECT_EQ(device.Write(0x05, 0x0C), 1);
    EXPECT_NE(device.IsInitialized(), 0);
    ASSERT_EQ(bus.Transfers().size(), 1u);
    EXPECT_EQ(bus.Transfers()[0].bytes, (std::vector<std::uint8_t>{0, 0x00, 0x05, 0x0C, 0, 0, 0, 0, 0}));
}
