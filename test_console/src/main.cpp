// TestMorvikPinvale: the bench console for a Pinvale device on this machine.
#include "TestMorvikPinvaleApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    CTestMorvikPinvaleApp console;
    console.InitInstance();
    return 0;
}
