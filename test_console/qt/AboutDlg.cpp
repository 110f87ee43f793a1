/*
 * Builds the About box from its resource template with the application icon, then, when the
 * template has an IDOK button, makes its click accept the dialog and gives it the focus.
 */
#include "AboutDlg.h"

#include "AppIcon.h"
#include "DialogBuilder.h"
#include "Resource.h"

#include <QAbstractButton>

CAboutDlg::CAboutDlg(QWidget* owner) : QDialog(owner)
{
    using namespace pinvale::console;
    const BuiltDialog built =
        BuildDialog(*this, LoadDialogTemplate(QStringLiteral(":/templates/about_dialog.tsv")), LoadAppIcon());
    const auto ok = built.byNumber.find(IDOK);
    if (ok != built.byNumber.end()) {
        if (auto* button = qobject_cast<QAbstractButton*>(ok->second)) {
            connect(button, &QAbstractButton::clicked, this, &QDialog::accept);
            button->setFocus();
        }
    }
}
