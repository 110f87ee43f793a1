// Builds the child controls of a dialog from its template: one widget per
// control, placed in pixels from dialog units, in template (= tab) order, with
// radio buttons of one group made one exclusive set.
#pragma once

#include "DialogTemplate.h"

#include <QIcon>

#include <map>

class QDialog;
class QWidget;

namespace pinvale::console {

struct BuiltDialog {
    std::map<int, QWidget*> byNumber;    // controls that have a number; owned by the dialog
};

// Sets the dialog's font, fixed size and title and creates its controls.
// `icon` is drawn by static icon controls.
BuiltDialog BuildDialog(QDialog& dialog, const DialogTemplate& dialogTemplate, const QIcon& icon);

// Window flags of a fixed-size dialog with a title bar and a close button but
// no minimise, maximise or help button.
Qt::WindowFlags FixedDialogFlags();

} // namespace pinvale::console
