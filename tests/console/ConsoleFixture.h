// Helpers for the console tests: a dialog on the simulated bus, clicks that
// land where the toolkit takes them, and a responder that answers modal boxes
// from inside their own event loop.
#pragma once

#include "Resource.h"
#include "SimulatedBus.h"
#include "TestMorvikPinvaleDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace console_test {

using pinvale::sim::SimulatedBus;
using pinvale::sim::Transfer;
using pinvale::sim::TransferKind;

inline std::size_t TransferCount()
{
    return SimulatedBus::Instance().Transfers().size();
}

inline std::size_t CountOf(TransferKind kind, std::size_t from = 0)
{
    const auto& transfers = SimulatedBus::Instance().Transfers();
    std::size_t count = 0;
    for (std::size_t i = from; i < transfers.size(); ++i) count += transfers[i].kind == kind ? 1 : 0;
    return count;
}

// The first `n` bytes of a transfer.
inline std::vector<std::uint8_t> Head(const Transfer& transfer, std::size_t n)
{
    return std::vector<std::uint8_t>(transfer.bytes.begin(),
                                     transfer.bytes.begin() + static_cast<std::ptrdiff_t>(std::min(n, transfer.bytes.size())));
}

// Clicks a control where a user would: push buttons anywhere, check boxes
// and radio buttons on their indicator (the toolkit ignores other spots).
inline void ClickControl(QWidget* widget)
{
    QVERIFY(widget != nullptr);
    QPoint at = widget->rect().center();
    auto* check = qobject_cast<QCheckBox*>(widget);
    auto* radio = qobject_cast<QRadioButton*>(widget);
    if (check != nullptr || radio != nullptr) {
        QStyleOptionButton option;
        option.initFrom(widget);
        const auto element = check ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator;
        at = widget->style()->subElementRect(element, &option, widget).center();
    }
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

// What a responder saw of one modal box.
struct SeenBox {
    QString className;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    std::size_t transfersAtOpen = 0;
    std::size_t transfersAtClose = 0;
    QString aboutTexts;  // texts of the labels of a dialog that is not a message box
};

// Watches for modal boxes while armed; each one is recorded, held open for
// `holdMs` (so timers can tick behind it) and then closed with OK.
class ModalResponder : public QObject {
public:
    explicit ModalResponder(int holdMs = 0) : m_holdMs(holdMs)
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, this, [this] { Poll(); });
        m_poll.start();
    }

    std::vector<SeenBox> seen;

private:
    void Poll()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || modal == m_current) return;
        m_current = modal;
        SeenBox box;
        box.className = QString::fromLatin1(modal->metaObject()->className());
        box.title = modal->windowTitle();
        box.transfersAtOpen = TransferCount();
        if (auto* message = qobject_cast<QMessageBox*>(modal)) {
            box.text = message->text();
            box.icon = message->icon();
            box.buttons = message->standardButtons();
        } else {
            for (QLabel* label : modal->findChildren<QLabel*>()) box.aboutTexts += label->text() + u'|';
        }
        seen.push_back(box);
        const std::size_t index = seen.size() - 1;
        QPointer<QWidget> target(modal);
        QTimer::singleShot(m_holdMs, this, [this, target, index] {
            if (!target) return;
            seen[index].transfersAtClose = TransferCount();
            if (auto* message = qobject_cast<QMessageBox*>(target.data())) {
                message->button(QMessageBox::Ok)->click();
            } else if (auto* dialog = qobject_cast<QDialog*>(target.data())) {
                const auto buttons = dialog->findChildren<QPushButton*>();
                if (!buttons.isEmpty()) buttons.first()->click();
                else dialog->accept();
            }
            m_current = nullptr;
        });
    }

    int m_holdMs;
    QTimer m_poll;
    QWidget* m_current = nullptr;
};

// A shown main dialog on a freshly reset simulated bus that records its traffic.
class DialogFixture {
public:
    DialogFixture()
    {
        SimulatedBus::Instance().Reset();
        SimulatedBus::Instance().StartRecording();
        dialog = std::make_unique<CTestMorvikPinvaleDlg>();
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        (void)QTest::qWaitForWindowExposed(dialog.get());
    }
    ~DialogFixture()
    {
        dialog.reset();
        SimulatedBus::Instance().Reset();
        SimulatedBus::Instance().StopRecording();
    }

    QWidget* Item(int number) const { return dialog->GetDlgItem(number); }
    QString Text(int number) const
    {
        QWidget* widget = Item(number);
        if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
        return QString();
    }
    bool Checked(int number) const
    {
        auto* button = qobject_cast<QAbstractButton*>(Item(number));
        return button != nullptr && button->isChecked();
    }
    bool Shown(int number) const { return !Item(number)->isHidden(); }
    void Click(int number) const { ClickControl(Item(number)); }
    void SetIdField(const QString& text) const { qobject_cast<QLineEdit*>(Item(IDC_ID_EDIT))->setText(text); }

    // Every text and check state of the dialog, to show that nothing changed.
    QStringList Snapshot() const
    {
        QStringList state;
        for (QWidget* child : dialog->findChildren<QWidget*>()) {
            if (auto* label = qobject_cast<QLabel*>(child)) state << label->text();
            if (auto* edit = qobject_cast<QLineEdit*>(child)) state << edit->text();
            if (auto* button = qobject_cast<QAbstractButton*>(child)) {
                state << button->text() + (button->isChecked() ? "+" : "-") + (button->isHidden() ? "h" : "s");
            }
        }
        return state;
    }

    std::unique_ptr<CTestMorvikPinvaleDlg> dialog;
};

} // namespace console_test
