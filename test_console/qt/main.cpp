// TestMorvikPinvale: the bench console for a Pinvale device on this machine.
#include "TestMorvikPinvaleApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // The installed desktop entry's name, without ".desktop".
    QGuiApplication::setDesktopFileName(QStringLiteral(PINVALE_CONSOLE_APP_ID));
    CTestMorvikPinvaleApp console;
    console.InitInstance();
    return 0;
}
