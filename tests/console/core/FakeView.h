// A view with no toolkit for the console core's tests: controls are entries
// of maps, and every call that a toolkit would turn into something visible
// (warnings, About, timer, end) is recorded.
#pragma once

#include "DialogView.h"
#include "PinvaleProtocol.h"
#include "Resource.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace console_core_test {

class FakeView final : public pinvale::console::DialogView {
public:
    std::map<int, std::string> texts;
    std::map<int, bool> checks;
    std::set<int> hidden;
    std::optional<int> focused;
    std::vector<std::string> warnings;
    int aboutShown = 0;
    int signalsShown = 0;
    bool hasSignalsWindow = true;
    std::optional<unsigned> timerPeriod;  // set while the timer runs
    int timerStarts = 0;
    bool refuseTimer = false;
    std::optional<int> endResult;
    std::vector<pinvale::StateReply> stateReads;
    std::vector<bool> pollingChanges;
    // Runs while a warning is open, as a toolkit's nested loop would run timers.
    std::function<void()> whileWarningOpen;

    std::string GetText(int control) const override
    {
        const auto found = texts.find(control);
        return found == texts.end() ? std::string() : found->second;
    }
    void SetText(int control, const std::string& text) override { texts[control] = text; }
    bool IsChecked(int control) const override
    {
        const auto found = checks.find(control);
        return found != checks.end() && found->second;
    }
    void SetCheck(int control, bool checked) override { checks[control] = checked; }
    void Show(int control, bool shown) override
    {
        if (shown) hidden.erase(control);
        else hidden.insert(control);
    }
    bool Shown(int control) const { return hidden.count(control) == 0; }
    void FocusAndSelect(int control) override { focused = control; }
    void ShowWarning(const std::string& text) override
    {
        warnings.push_back(text);
        if (whileWarningOpen) whileWarningOpen();
    }
    void ShowAbout() override { ++aboutShown; }
    bool ShowSignals() override
    {
        ++signalsShown;
        return hasSignalsWindow;
    }
    bool StartTimer(unsigned periodMs) override
    {
        if (refuseTimer) return false;
        ++timerStarts;
        timerPeriod = periodMs;
        return true;
    }
    void StopTimer() override { timerPeriod.reset(); }
    void EndDialog(int result) override { endResult = result; }
    void StateRead(const pinvale::StateReply& state) override { stateReads.push_back(state); }
    void PollingChanged(bool polling) override { pollingChanges.push_back(polling); }
};

} // namespace console_core_test
