/*
 * Names the settings location, then runs the main dialog modally; InitInstance returns 0 whatever
 * the dialog's result.
 */
#include "TestMorvikPinvaleApp.h"

#include "Resource.h"
#include "TestMorvikPinvaleDlg.h"

#include <QCoreApplication>

void CTestMorvikPinvaleApp::NameSettingsLocation()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
    QCoreApplication::setApplicationName(QString::fromLatin1(APP_NAME));
}

int CTestMorvikPinvaleApp::InitInstance()
{
    NameSettingsLocation();
    CTestMorvikPinvaleDlg dialog;
    dialog.exec();
    return 0;
}
