// TestMorvikPinvale: the bench console for a Pinvale device on this machine.
#include "InformationOptions.h"
#include "TestMorvikPinvaleApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    if (const auto status = AnswerInformationOptions(argc, argv, "TestMorvikPinvale")) return *status;
    QApplication application(argc, argv);
    // The installed desktop entry's name, without ".desktop".
    QGuiApplication::setDesktopFileName(QStringLiteral(PINVALE_CONSOLE_APP_ID));
    CTestMorvikPinvaleApp console;
    console.InitInstance();
    return 0;
}
