// What the console's behaviour needs from a toolkit: the main dialog's controls
// reached by number, a warning box, one timer, the About box and the end of the
// dialog. A view implements this over its toolkit's widgets and decides nothing
// itself: every click, tick and system command goes to the DialogCore.
//
// Texts are UTF-8. Control numbers are the templates' (IDC_..., IDOK).
#pragma once

#include <string>

namespace pinvale {
struct StateReply;
}

namespace pinvale::console {

class DialogView {
public:
    virtual ~DialogView() = default;

    // The text of an edit field, label or button.
    virtual std::string GetText(int control) const = 0;
    virtual void SetText(int control, const std::string& text) = 0;
    // The state of a check box or radio button. Setting one touches only that
    // control: unchecking a radio button checks no other.
    virtual bool IsChecked(int control) const = 0;
    virtual void SetCheck(int control, bool checked) = 0;
    virtual void Show(int control, bool shown) = 0;
    // Gives the control the keyboard focus and, for an edit field, selects
    // its whole text.
    virtual void FocusAndSelect(int control) = 0;

    // A modal box with the program's name as title, a warning icon and one OK
    // button; returns once the user closed it. The timer keeps ticking (and
    // the core keeps getting OnTimer) while it is open.
    virtual void ShowWarning(const std::string& text) = 0;
    // The modal About box; the timer keeps ticking while it is open.
    virtual void ShowAbout() = 0;

    // The one periodic timer: after a successful StartTimer the view calls
    // DialogCore::OnTimer every `periodMs` until StopTimer. False when the
    // toolkit gave no timer. The core never starts it twice.
    virtual bool StartTimer(unsigned periodMs) = 0;
    virtual void StopTimer() = 0;

    // Closes the dialog with IDOK or IDCANCEL as its result. The core has
    // stopped the timer already.
    virtual void EndDialog(int result) = 0;

    // Optional hooks for extra windows of a view (the Qt view's signals
    // window): every state reply the dialog received, and Auto Polling
    // turned on or off.
    virtual void StateRead(const StateReply& /*state*/) {}
    virtual void PollingChanged(bool /*polling*/) {}
    // Shows the signals window; false where the view has none.
    virtual bool ShowSignals() { return false; }
};

} // namespace pinvale::console
